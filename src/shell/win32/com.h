#pragma once

// COM at the backend's seams: an owning interface pointer, strings the system
// allocated for the caller, and objects that implement a one-method callback
// interface with a function.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace selvaro::shell::win32 {

// The identifier of a COM interface: the system web view's interfaces carry
// it as Interface::iid (webview2_api.h), the system headers' own declare it
// for __uuidof.
template <typename Interface>
const IID& interface_id() {
    if constexpr (requires { Interface::iid; })
        return Interface::iid;
    else
        return __uuidof(Interface);
}

// Holds one reference to a COM object.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own; the caller keeps theirs.
    explicit ComPtr(Interface* pointer) : pointer_(pointer) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over the reference the caller holds (a new object, or an out parameter).
    static ComPtr adopt(Interface* pointer) {
        ComPtr owner;
        owner.pointer_ = pointer;
        return owner;
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For an out parameter: lets go of what it holds and gives the slot to fill.
    Interface** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }

    // The same object under another of its interfaces; empty when it has none.
    template <typename Other>
    ComPtr<Other> query() const {
        ComPtr<Other> other;
        if (pointer_ && FAILED(pointer_->QueryInterface(interface_id<Other>(), other.put_void()))) other.reset();
        return other;
    }

private:
    Interface* pointer_ = nullptr;
};

// The calling thread in a single-threaded COM apartment, for as long as this
// lives; the objects made there call back on the thread, between its messages.
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialised_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when the thread was already in another kind of apartment.
    bool initialised() const { return initialised_; }

private:
    bool initialised_;
};

// A string the system allocated for the caller with CoTaskMemAlloc.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(text_); }

    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

private:
    LPWSTR text_ = nullptr;
};

// A copy of text in memory from CoTaskMemAlloc, for a caller that frees it;
// nullptr when there is no memory.
inline LPWSTR co_task_copy(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

// IUnknown for a reference-counted COM object of ours that offers one
// interface. Made with a count of one; deleted when the last reference goes.
template <typename Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid != __uuidof(IUnknown) && iid != interface_id<Interface>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A COM object implementing Interface, whose one method Invoke calls a
// function. No exception leaves Invoke: one that comes out of the function
// answers E_FAIL to the caller.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, typename Class, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new Handler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_ ? function_(args...) : S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit Handler(Function function) : function_(std::move(function)) {}
    ~Handler() override = default;

    Function function_;
};

template <typename Interface>
ComPtr<Interface> make_handler(typename Handler<Interface>::Function function) {
    return Handler<Interface>::make(std::move(function));
}

}  // namespace selvaro::shell::win32
