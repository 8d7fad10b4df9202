// The fixed table of status codes and messages that answers carry. The
// commands answer with three rows only; the host program's door adds three
// for bad input; the others are defined and never delivered.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct ApiStatus {
  int32_t code;
  std::wstring message;
};

constexpr std::size_t kStatusTableRows = 76;

// Built when the library is loaded, in its stored order; never changes.
extern const std::array<ApiStatus, kStatusTableRows> StatusTable;

// The rows that answers name directly.
const ApiStatus &StatusSuccess();      // code 0, "success"
const ApiStatus &StatusUnknownError(); // code 9999, "unknown error"
// code 1510, "Insufficient Permissions for action": a page that may not call
const ApiStatus &StatusInsufficientPermissions();
// For bad input to the host program: code 9002 "Missing Parameters on method"
// (a message that is no request), 9003 "Method not implemented" (no such
// method), 9004 "API Limit Reached" (a frame over the limit).
const ApiStatus &StatusMissingParameters();
const ApiStatus &StatusNotImplemented();
const ApiStatus &StatusApiLimitReached();
