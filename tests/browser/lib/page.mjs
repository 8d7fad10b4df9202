// What the tests do inside a frame: call through the page library as a page
// author does, or post raw messages as a hostile page would.

// Calls Palomir[METHOD](...ARGS) in FRAME: {envelope} or {code} of the
// rejection.
export function Call(frame, method, ...args) {
  return frame.evaluate(async (method, args) => {
    try {
      return {envelope : await Palomir[method](...args)};
    } catch (e) {
      return {code : e.code, message : e.message};
    }
  }, method, args);
}

// Starts Palomir[METHOD](...ARGS) in FRAME without waiting; its result goes
// to window.palomirResults[KEY], taken with Result.
export function StartCall(frame, key, method, ...args) {
  return frame.evaluate((key, method, args) => {
    window.palomirResults = window.palomirResults || {};
    Palomir[method](...args).then(
        (envelope) => {
          window.palomirResults[key] = {envelope, at : Date.now()};
        },
        (e) => {
          window.palomirResults[key] = {code : e.code, at : Date.now()};
        });
  }, key, method, args);
}

export async function Result(frame, key) {
  const handle = await frame.waitForFunction(
      (key) => window.palomirResults && window.palomirResults[key],
      {polling : 50, timeout : 0}, key);
  return handle.jsonValue();
}

// Posts raw requests from FRAME's window to TARGET ("self", "parent" or the
// index of a child frame), as the page library would post them, and listens
// for every answer that reaches FRAME's window.
export function PostRaw(frame, target, requests) {
  return frame.evaluate((target, requests) => {
    window.palomirRaw = window.palomirRaw || [];
    if (!window.palomirRawListening) {
      window.addEventListener("message", (event) => {
        if (event.data && event.data.palomir === "answer")
          // Only what the answer holds: no member stands for undefined.
          window.palomirRaw.push(JSON.parse(JSON.stringify({
            id : event.data.id,
            envelope : event.data.envelope,
            error : event.data.error,
            own : event.source === window
          })));
      });
      window.palomirRawListening = true;
    }
    const to = target === "self"     ? window
               : target === "parent" ? window.parent
                                     : window.frames[target];
    for (const request of requests)
      to.postMessage({palomir : "request", ...request}, "*");
  }, target, requests);
}

// The raw answers FRAME's window has received, once there are at least COUNT.
export async function RawAnswers(frame, count) {
  const handle = await frame.waitForFunction(
      (count) => window.palomirRaw && window.palomirRaw.length >= count &&
                 window.palomirRaw,
      {polling : 50, timeout : 0}, count);
  return handle.jsonValue();
}

// The frame of PAGE whose URL starts with PREFIX.
export function FrameOf(page, prefix) {
  const frame = page.frames().find((f) => f.url().startsWith(prefix));
  if (!frame)
    throw new Error(`no frame at ${prefix}: ${
        page.frames().map((f) => f.url()).join(", ")}`);
  return frame;
}
