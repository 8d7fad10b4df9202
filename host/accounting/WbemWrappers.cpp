// The wrappers behind WbemWrappers.h. A wrapper keeps its own reference count;
// at its last Release it releases the real object and retires: it stays in
// memory a while, so that a call through a reference already dropped is
// counted instead of reaching freed memory.
#include "host/accounting/WbemWrappers.h"

#include "host/accounting/CallPlan.h"
#include "host/accounting/PlatformLedger.h"

#include <wbemcli.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace nphost {
namespace wbem {
namespace {

// The ids of the four failable WMI methods, set by RegisterKinds and passed to plan::Enter by Get,
// Next, ExecQuery and ConnectServer; each stays -1 until RegisterKinds runs.
int gConnectServer = -1;
int gExecQuery = -1;
int gNext = -1;
int gGet = -1;

// A failed WMI method answers the chosen HRESULT, or this.
HRESULT Failure(const plan::Decision &decision) {
  // A decision code of 0 takes the kind's own failure, E_OUTOFMEMORY; any other code is handed
  // back as the HRESULT itself.
  return decision.code ? static_cast<HRESULT>(decision.code) : E_OUTOFMEMORY;
}

// The ledger names a wrapper by its own address, not the real object's, so two wrappers around one
// real object are two resources, each needing its own last Release.
uintptr_t Value(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Live wrappers (for Unwrap) and the retired ones still kept.
struct Registry {
  std::mutex lock;
  // Keyed by the Interface pointer the plug-in holds, which is the wrapper's address because
  // Interface is its single base; Unwrap relies on that to find it from an IUnknown pointer.
  std::map<const void *, IUnknown *> live; // wrapper -> its real object
  // Each retired wrapper's address with a deleter for its concrete type, since wrappers of
  // different interfaces share this queue as void pointers.
  std::deque<std::pair<void *, void (*)(void *)>> retired;
};

// Never destroyed, so a Release that arrives while statics are torn down still finds the lock and
// the maps.
Registry &R() {
  static Registry *registry = new Registry;
  return *registry;
}

// Enough for every object of a few calls; older ones are freed.
constexpr std::size_t kRetiredKept = 256;

// Derives from the interface itself, so the pointer handed to the plug-in is the wrapper; it owns
// the one reference to the real object held in m_inner and gives it up only at its own last
// Release.
template <typename Interface> class Wrapper : public Interface {
public:
  explicit Wrapper(Interface *inner) : m_inner(inner) {
    // Recorded as a WMI object, and tied to this thread's COM initialisation when the plug-in
    // holds one; if it holds none, DependsOn records nothing and the release is never judged out
    // of order.
    platform::Obtained(Resource::WmiObject, Value(this));
    // Obtained under the plug-in's COM initialisation of this thread, if any.
    platform::DependsOn(Resource::WmiObject, Value(this),
                        Resource::ComInitialisation, GetCurrentThreadId());
    // Registered for Unwrap only after the ledger knows the wrapper.
    std::lock_guard<std::mutex> guard(R().lock);
    R().live.emplace(static_cast<Interface *>(this), inner);
  }
  // Virtual so that Delete, going through the Wrapper type, still runs the concrete class's
  // destructor.
  virtual ~Wrapper() = default;

  // A null out pointer is refused before the Alive check, so it is not counted as a bad release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out)
      return E_POINTER;
    if (!Alive())
      return RPC_E_DISCONNECTED;
    // Asking for IUnknown or the wrapped interface returns the wrapper and adds to its own count,
    // so the plug-in never reaches the real object this way.
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, __uuidof(Interface))) {
      *out = static_cast<Interface *>(this);
      // The pointer given out is a new reference: it must be matched by one more Release before
      // the real object is let go.
      AddRef();
      return S_OK;
    }
    // Any other interface is the real object's own (the proxy's security,
    // say); the plug-in asks for none.
    return m_inner->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    // On a retired wrapper this counts a bad release and returns 0 without changing anything.
    if (!Alive())
      return 0;
    return ++m_references;
  }
  // E.g. a wrapper made at 1 and AddRef'd to 2: the first Release returns 1, the second releases
  // the real object and retires, a third only counts a bad release and returns 0.
  ULONG STDMETHODCALLTYPE Release() override {
    if (!Alive())
      return 0;
    if (--m_references != 0)
      return m_references;
    // m_inner is cleared before anything else, so every later call through this wrapper fails
    // Alive.
    Interface *inner = std::exchange(m_inner, nullptr);
    // After its apartment is gone the real object may be gone too: such a
    // release is counted, not passed on.
    if (platform::Released(Resource::WmiObject, Value(this)))
      inner->Release();
    // Not deleted here: the wrapper stays in the retired queue, so later calls through stale
    // pointers reach live memory and are counted.
    Retire();
    return 0;
  }

protected:
  // A call through a reference already dropped is counted, never forwarded.
  bool Alive() const {
    // A null m_inner is what marks a wrapper as retired; every call on one counts as a bad
    // release.
    if (m_inner)
      return true;
    platform::CountBadRelease();
    return false;
  }
  // The real object, or null once the last Release has run.
  Interface *m_inner;

private:
  // Moves the wrapper from live to retired; once the queue holds more than kRetiredKept, the
  // wrapper retired longest ago is popped and deleted, e.g. the 257th retirement frees the first.
  void Retire() {
    std::pair<void *, void (*)(void *)> oldest(nullptr, nullptr);
    {
      std::lock_guard<std::mutex> guard(R().lock);
      R().live.erase(static_cast<Interface *>(this));
      R().retired.emplace_back(this, &Delete);
      if (R().retired.size() > kRetiredKept) {
        oldest = R().retired.front();
        R().retired.pop_front();
      }
    }
    // The deleter runs only after the registry lock is released, so the deletion happens outside
    // it.
    if (oldest.first)
      oldest.second(oldest.first);
  }
  // Static so its address fits the deleter slot of the retired queue; it casts back to this
  // instantiation of Wrapper.
  static void Delete(void *wrapper) { delete static_cast<Wrapper *>(wrapper); }
  // Starts at 1 for the reference the creating call hands to the plug-in.
  ULONG m_references = 1;
};

// Passes the call through unchanged, or answers RPC_E_DISCONNECTED on a retired wrapper; whatever
// such a call hands out comes back unwrapped and untracked.
#define NPHOST_FORWARD(call)                                                   \
  return this->Alive() ? this->m_inner->call : RPC_E_DISCONNECTED

// Wraps each object returned by Enumerator::Next; of its methods only Get can be failed and has
// its result accounted.
class ClassObject : public Wrapper<IWbemClassObject> {
public:
  using Wrapper::Wrapper;
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT *value,
                                CIMTYPE *type, LONG *flavor) override {
    if (!Alive())
      return RPC_E_DISCONNECTED;
    // Enter counts this Get and decides whether it fails; a failed Get calls nothing and leaves
    // the VARIANT untouched.
    const plan::Decision decision = plan::Enter(gGet);
    if (decision.fail)
      return Failure(decision);
    // A VARIANT filled again before it was cleared loses its value.
    if (value && platform::Holds(Resource::Variant, Value(value)))
      platform::Lost(Resource::Variant, Value(value));
    const HRESULT hr = m_inner->Get(name, flags, value, type, flavor);
    // Only a successful Get with a VARIANT is recorded, under the VARIANT's address.
    if (SUCCEEDED(hr) && value)
      platform::Obtained(Resource::Variant, Value(value));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet **set) override {
    NPHOST_FORWARD(GetQualifierSet(set));
  }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT *value,
                                CIMTYPE type) override {
    NPHOST_FORWARD(Put(name, flags, value, type));
  }
  // This is IWbemClassObject::Delete; Retire names Wrapper's static Delete from within Wrapper, so
  // this override does not take its place.
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) override {
    NPHOST_FORWARD(Delete(name));
  }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifier, LONG flags,
                                     VARIANT *qualifierValue,
                                     SAFEARRAY **names) override {
    NPHOST_FORWARD(GetNames(qualifier, flags, qualifierValue, names));
  }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG flags) override {
    NPHOST_FORWARD(BeginEnumeration(flags));
  }
  HRESULT STDMETHODCALLTYPE Next(LONG flags, BSTR *name, VARIANT *value,
                                 CIMTYPE *type, LONG *flavor) override {
    // The name and VARIANT this Next fills are not recorded in the ledger, unlike Get's.
    NPHOST_FORWARD(Next(flags, name, value, type, flavor));
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() override {
    NPHOST_FORWARD(EndEnumeration());
  }
  HRESULT STDMETHODCALLTYPE
  GetPropertyQualifierSet(LPCWSTR property, IWbemQualifierSet **set) override {
    NPHOST_FORWARD(GetPropertyQualifierSet(property, set));
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject **copy) override {
    // The copy comes back unwrapped, so its use and release are not seen.
    NPHOST_FORWARD(Clone(copy));
  }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG flags, BSTR *text) override {
    NPHOST_FORWARD(GetObjectText(flags, text));
  }
  HRESULT STDMETHODCALLTYPE
  SpawnDerivedClass(LONG flags, IWbemClassObject **newClass) override {
    NPHOST_FORWARD(SpawnDerivedClass(flags, newClass));
  }
  HRESULT STDMETHODCALLTYPE
  SpawnInstance(LONG flags, IWbemClassObject **instance) override {
    NPHOST_FORWARD(SpawnInstance(flags, instance));
  }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG flags,
                                      IWbemClassObject *other) override {
    NPHOST_FORWARD(CompareTo(flags, other));
  }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR name,
                                              BSTR *className) override {
    NPHOST_FORWARD(GetPropertyOrigin(name, className));
  }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR ancestor) override {
    NPHOST_FORWARD(InheritsFrom(ancestor));
  }
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags,
                                      IWbemClassObject **in,
                                      IWbemClassObject **out) override {
    NPHOST_FORWARD(GetMethod(name, flags, in, out));
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR name, LONG flags,
                                      IWbemClassObject *in,
                                      IWbemClassObject *out) override {
    NPHOST_FORWARD(PutMethod(name, flags, in, out));
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR name) override {
    NPHOST_FORWARD(DeleteMethod(name));
  }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG flags) override {
    NPHOST_FORWARD(BeginMethodEnumeration(flags));
  }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG flags, BSTR *name,
                                       IWbemClassObject **in,
                                       IWbemClassObject **out) override {
    NPHOST_FORWARD(NextMethod(flags, name, in, out));
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override {
    NPHOST_FORWARD(EndMethodEnumeration());
  }
  HRESULT STDMETHODCALLTYPE
  GetMethodQualifierSet(LPCWSTR method, IWbemQualifierSet **set) override {
    NPHOST_FORWARD(GetMethodQualifierSet(method, set));
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR method,
                                            BSTR *className) override {
    NPHOST_FORWARD(GetMethodOrigin(method, className));
  }
};

class Enumerator : public Wrapper<IEnumWbemClassObject> {
public:
  using Wrapper::Wrapper;
  // A failed Next sets the count returned to 0 and leaves the caller's array untouched.
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count,
                                 IWbemClassObject **objects,
                                 ULONG *returned) override {
    if (!Alive())
      return RPC_E_DISCONNECTED;
    const plan::Decision decision = plan::Enter(gNext);
    if (decision.fail) {
      if (returned)
        *returned = 0;
      return Failure(decision);
    }
    ULONG got = 0;
    // The count goes to a local first, so the objects can be wrapped even when the plug-in passes
    // no count pointer.
    const HRESULT hr = m_inner->Next(timeout, count, objects, &got);
    if (returned)
      *returned = got;
    // Bounded by count as well as got, so no index beyond the caller's array is written; e.g.
    // count 10 and got 3 wraps objects 0 to 2.
    for (ULONG i = 0; objects && i < got && i < count; ++i)
      if (objects[i])
        objects[i] = new ClassObject(objects[i]);
    // The HRESULT is passed back as the real Next gave it, including WBEM_S_FALSE when fewer
    // objects than asked for came back.
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { NPHOST_FORWARD(Reset()); }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG count,
                                      IWbemObjectSink *sink) override {
    NPHOST_FORWARD(NextAsync(count, sink));
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject **copy) override {
    // The cloned enumerator comes back unwrapped, so objects read through it are not wrapped
    // either.
    NPHOST_FORWARD(Clone(copy));
  }
  HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) override {
    NPHOST_FORWARD(Skip(timeout, count));
  }
};

class Services : public Wrapper<IWbemServices> {
public:
  using Wrapper::Wrapper;
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query,
                                      LONG flags, IWbemContext *context,
                                      IEnumWbemClassObject **found) override {
    if (!Alive())
      return RPC_E_DISCONNECTED;
    // A failed ExecQuery nulls the caller's enumerator and never reaches the real service.
    const plan::Decision decision = plan::Enter(gExecQuery);
    if (decision.fail) {
      if (found)
        *found = nullptr;
      return Failure(decision);
    }
    const HRESULT hr =
        m_inner->ExecQuery(language, query, flags, context, found);
    // The enumerator is wrapped whenever one came back, whatever the HRESULT.
    if (found && *found)
      *found = new Enumerator(*found);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR name, LONG flags,
                                          IWbemContext *context,
                                          IWbemServices **opened,
                                          IWbemCallResult **result) override {
    // The services opened here come back unwrapped, so queries made through them cannot be failed
    // or accounted.
    NPHOST_FORWARD(OpenNamespace(name, flags, context, opened, result));
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink *sink) override {
    NPHOST_FORWARD(CancelAsyncCall(sink));
  }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG flags,
                                            IWbemObjectSink **sink) override {
    NPHOST_FORWARD(QueryObjectSink(flags, sink));
  }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags,
                                      IWbemContext *context,
                                      IWbemClassObject **object,
                                      IWbemCallResult **result) override {
    NPHOST_FORWARD(GetObject(path, flags, context, object, result));
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR path, LONG flags,
                                           IWbemContext *context,
                                           IWbemObjectSink *sink) override {
    NPHOST_FORWARD(GetObjectAsync(path, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject *object, LONG flags,
                                     IWbemContext *context,
                                     IWbemCallResult **result) override {
    NPHOST_FORWARD(PutClass(object, flags, context, result));
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject *object, LONG flags,
                                          IWbemContext *context,
                                          IWbemObjectSink *sink) override {
    NPHOST_FORWARD(PutClassAsync(object, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR name, LONG flags,
                                        IWbemContext *context,
                                        IWbemCallResult **result) override {
    NPHOST_FORWARD(DeleteClass(name, flags, context, result));
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR name, LONG flags,
                                             IWbemContext *context,
                                             IWbemObjectSink *sink) override {
    NPHOST_FORWARD(DeleteClassAsync(name, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE
  CreateClassEnum(const BSTR superclass, LONG flags, IWbemContext *context,
                  IEnumWbemClassObject **found) override {
    NPHOST_FORWARD(CreateClassEnum(superclass, flags, context, found));
  }
  HRESULT STDMETHODCALLTYPE
  CreateClassEnumAsync(const BSTR superclass, LONG flags, IWbemContext *context,
                       IWbemObjectSink *sink) override {
    NPHOST_FORWARD(CreateClassEnumAsync(superclass, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject *instance, LONG flags,
                                        IWbemContext *context,
                                        IWbemCallResult **result) override {
    NPHOST_FORWARD(PutInstance(instance, flags, context, result));
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject *instance,
                                             LONG flags, IWbemContext *context,
                                             IWbemObjectSink *sink) override {
    NPHOST_FORWARD(PutInstanceAsync(instance, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR path, LONG flags,
                                           IWbemContext *context,
                                           IWbemCallResult **result) override {
    NPHOST_FORWARD(DeleteInstance(path, flags, context, result));
  }
  HRESULT STDMETHODCALLTYPE
  DeleteInstanceAsync(const BSTR path, LONG flags, IWbemContext *context,
                      IWbemObjectSink *sink) override {
    NPHOST_FORWARD(DeleteInstanceAsync(path, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE
  CreateInstanceEnum(const BSTR filter, LONG flags, IWbemContext *context,
                     IEnumWbemClassObject **found) override {
    NPHOST_FORWARD(CreateInstanceEnum(filter, flags, context, found));
  }
  HRESULT STDMETHODCALLTYPE
  CreateInstanceEnumAsync(const BSTR filter, LONG flags, IWbemContext *context,
                          IWbemObjectSink *sink) override {
    NPHOST_FORWARD(CreateInstanceEnumAsync(filter, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR language,
                                           const BSTR query, LONG flags,
                                           IWbemContext *context,
                                           IWbemObjectSink *sink) override {
    NPHOST_FORWARD(ExecQueryAsync(language, query, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(
      const BSTR language, const BSTR query, LONG flags, IWbemContext *context,
      IEnumWbemClassObject **found) override {
    NPHOST_FORWARD(
        ExecNotificationQuery(language, query, flags, context, found));
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(
      const BSTR language, const BSTR query, LONG flags, IWbemContext *context,
      IWbemObjectSink *sink) override {
    NPHOST_FORWARD(
        ExecNotificationQueryAsync(language, query, flags, context, sink));
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR method,
                                       LONG flags, IWbemContext *context,
                                       IWbemClassObject *in,
                                       IWbemClassObject **out,
                                       IWbemCallResult **result) override {
    NPHOST_FORWARD(ExecMethod(path, method, flags, context, in, out, result));
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR path, const BSTR method,
                                            LONG flags, IWbemContext *context,
                                            IWbemClassObject *in,
                                            IWbemObjectSink *sink) override {
    NPHOST_FORWARD(ExecMethodAsync(path, method, flags, context, in, sink));
  }
};

class Locator : public Wrapper<IWbemLocator> {
public:
  using Wrapper::Wrapper;
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user,
                                          const BSTR password,
                                          const BSTR locale, LONG flags,
                                          const BSTR authority,
                                          IWbemContext *context,
                                          IWbemServices **services) override {
    if (!Alive())
      return RPC_E_DISCONNECTED;
    // A failed ConnectServer nulls the caller's services pointer and never reaches the real
    // locator.
    const plan::Decision decision = plan::Enter(gConnectServer);
    if (decision.fail) {
      if (services)
        *services = nullptr;
      return Failure(decision);
    }
    const HRESULT hr = m_inner->ConnectServer(
        resource, user, password, locale, flags, authority, context, services);
    // The real services object is wrapped so that its ExecQuery can be counted and failed.
    if (services && *services)
      *services = new Services(*services);
    return hr;
  }
};

#undef NPHOST_FORWARD

} // namespace

void RegisterKinds() {
  // The names registered here are the kinds that FailCalls, ObserveCalls and CallCount take.
  gConnectServer = plan::RegisterKind("IWbemLocator::ConnectServer", true);
  gExecQuery = plan::RegisterKind("IWbemServices::ExecQuery", true);
  gNext = plan::RegisterKind("IEnumWbemClassObject::Next", true);
  gGet = plan::RegisterKind("IWbemClassObject::Get", true);
}

// Takes over the caller's reference to the real locator; the cast to IWbemLocator before void
// keeps the returned pointer the interface pointer the wrapper answers through.
void *WrapLocator(void *locator) {
  IWbemLocator *real = static_cast<IWbemLocator *>(locator);
  return static_cast<IWbemLocator *>(new Locator(real));
}

// A live wrapper gives its real object; anything else, a retired wrapper included, is returned as
// it came.
IUnknown *Unwrap(IUnknown *object) {
  std::lock_guard<std::mutex> guard(R().lock);
  auto found = R().live.find(object);
  return found == R().live.end() ? object : found->second;
}

} // namespace wbem
} // namespace nphost
