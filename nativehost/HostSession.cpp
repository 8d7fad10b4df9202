// Each frame through the order of checks: the frame, the message's shape, the
// method's name, the page's origin, the arguments (the last three in the
// core's dispatch).
#include "nativehost/HostSession.h"

#include "bridge/ResultEnvelope.h"
#include "bridge/StatusTable.h"
#include "core/MethodDispatch.h"
#include "nativehost/AnswerWriter.h"
#include "nativehost/CallerCheck.h"
#include "nativehost/Framing.h"
#include "nativehost/RequestReader.h"

#include <new>
#include <string>

namespace {

// The request's origin, as the extension's background reported the sender.
class CRequestOrigin : public CPageOriginSource {
public:
  explicit CRequestOrigin(const std::string &origin) : m_origin(origin) {}
  bool Read(std::string_view &text) override {
    text = m_origin;
    return true;
  }

private:
  const std::string &m_origin;
};

std::string BadInputAnswer(const RequestId &id, const ApiStatus &status) {
  return AnswerText(id, BuildResultEnvelope(std::wstring(), status));
}

std::string AnswerRequest(const std::string &payload) {
  Request request;
  if (!ReadRequest(payload, request))
    return BadInputAnswer(request.id, StatusMissingParameters());
  CRequestOrigin origin(request.origin);
  const CRequestArguments args(request.args);
  std::wstring envelope;
  switch (DispatchMethod(request.method, origin, args, envelope)) {
  case DispatchOutcome::NoSuchMethod:
    return BadInputAnswer(request.id, StatusNotImplemented());
  case DispatchOutcome::BadArguments:
    return BadInputAnswer(request.id, StatusMissingParameters());
  case DispatchOutcome::Answered:
  case DispatchOutcome::Failed:
    break;
  }
  if (envelope.empty())
    throw std::bad_alloc();
  return AnswerText(request.id, envelope);
}

// The answer to one frame as read (the input's end never comes here): out of
// memory for its payload, the failure answer.
std::string AnswerFrame(FrameRead read, const std::string &payload) {
  switch (read) {
  case FrameRead::Frame:
    return AnswerRequest(payload);
  case FrameRead::Empty:
    return BadInputAnswer(RequestId(), StatusMissingParameters());
  case FrameRead::TooLong:
    return BadInputAnswer(RequestId(), StatusApiLimitReached());
  case FrameRead::NoMemory:
  case FrameRead::End:
  case FrameRead::Cut:
    break;
  }
  return kFailureAnswer;
}

} // namespace

int ServeFrames(HANDLE input, HANDLE output) noexcept {
  std::string payload;
  for (;;) {
    const FrameRead read = ReadFrame(input, payload);
    if (read == FrameRead::End || read == FrameRead::Cut)
      return kHostInputClosed;
    bool written = false;
    try {
      const std::string answer = AnswerFrame(read, payload);
      written = answer.size() <= kMaxAnswerBytes
                    ? WriteFrame(output, answer)
                    : WriteFrame(output, kFailureAnswer);
    } catch (...) {
      // Out of memory somewhere on the way: the answer that needs none.
      written = WriteFrame(output, kFailureAnswer);
    }
    if (!written)
      return kHostOutputFailed;
  }
}

int RunHost(HANDLE input, HANDLE output, const wchar_t *const *args,
            std::size_t count) noexcept {
  if (!CallerAllowed(args, count))
    return kHostCallerRefused;
  return ServeFrames(input, output);
}
