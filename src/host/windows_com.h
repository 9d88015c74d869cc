// The little of COM the window needs, without WRL: an owning interface
// pointer, and event and completion handlers made from a function.
//
// ComPtr<T> owns one reference and releases it when it goes. ComHandler
// implements any of WebView2's one-method handler interfaces (their single
// `Invoke`), counting its references itself; the SDK calls handlers on the
// thread that registered them, which for the window is the main thread, so
// the count needs no atomics. Windows builds only.
#pragma once

#include <objbase.h>

#include <functional>
#include <utility>

namespace quorel::win {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already holds.
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  // Keeps a reference of its own to `p`.
  void share(T* p) {
    if (p) p->AddRef();
    reset(p);
  }
  // Where a getter writes a new reference; any held one is released first.
  T** put() {
    reset();
    return &p_;
  }
  // The same object through another of its interfaces, or empty.
  template <typename U>
  HRESULT as(const IID& iid, ComPtr<U>& out) const {
    return p_ ? p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())) : E_POINTER;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, typename... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  // A handler holding one reference, which the caller gives up with Release
  // once the SDK has taken its own.
  static Interface* Make(const IID& iid, std::function<HRESULT(Args...)> invoke) {
    return new ComHandler(iid, std::move(invoke));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  ComHandler(const IID& iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}
  virtual ~ComHandler() = default;

  const IID iid_;
  std::function<HRESULT(Args...)> invoke_;
  ULONG refs_ = 1;
};

// Registers a handler through `add` (one of the SDK's add_... or Create...
// calls, given the new handler) and drops the caller's own reference.
template <typename Interface, typename Add, typename Fn>
HRESULT WithHandler(const IID& iid, Fn&& invoke, Add&& add) {
  Interface* handler = ComHandler<Interface>::Make(iid, std::forward<Fn>(invoke));
  HRESULT result = add(handler);
  handler->Release();
  return result;
}

}  // namespace quorel::win
