// Reads one request from a frame's bytes, strictly: RapidJSON's SAX reader
// with UTF-8 validation and its iterative parser (nesting uses no stack),
// and every text and key checked as the reader reports it, not on a built
// tree: a tree keeps one of two duplicate keys silently, and a page could
// then choose which origin counts.
#pragma once

#include "nativehost/Request.h"

#include <string_view>

// True when `json` is exactly one object with the members id (a string, or an
// integer of at most 64 bits), origin and method (strings), and args (an
// array), each once and no other: no duplicate key at any level, no text that
// is not UTF-8 or holds a lone surrogate (\uD800), no NUL in a key, the id,
// the origin or the method, no number too large for a double, nesting no
// deeper than 16. A member of args that is an object or an array is read as
// Unrepresentable (refused by the core after the origin). False otherwise,
// with request.id as far as it was read: set when the id member came whole,
// once, before the reader stopped. Raises std::bad_alloc when memory runs out.
bool ReadRequest(std::string_view json, Request &request);
