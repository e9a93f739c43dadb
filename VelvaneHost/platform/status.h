#pragma once
// Errors are values. A call that can fail returns Status (nothing on success) or Result<T>
// (a value on success); on failure both carry an error: by default an Error with the words
// for the log and the user and the system's own code (an errno, or a library's code, 0 when
// there is none). Subsystems with failures the caller must tell apart use their own error
// type (an enum class, or a struct with a kind) as E and switch on it, never on the text.
//
//   Status open(...)            { if (fd < 0) return fail("Could not open a UDP socket", errno); return {}; }
//   Result<Config> parse(...)   { if (bad) return fail("Empty file"); return Config{...}; }
//   if (auto status = open(); !status) log(status.error().message);

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velvane::platform {

struct Error {
    std::string message;
    int code = 0;
    friend bool operator==(const Error&, const Error&) = default;
};

// The failure side of a Status or Result, made by fail(...).
template <class E>
struct Failure {
    E error;
};

template <class E>
    requires(!std::is_convertible_v<E, std::string>)
[[nodiscard]] Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}
[[nodiscard]] inline Failure<Error> fail(std::string message, int code = 0) {
    return {Error{std::move(message), code}};
}

template <class E = Error>
class [[nodiscard]] BasicStatus {
public:
    BasicStatus() = default;  // success
    BasicStatus(Failure<E> failure) : error_(std::move(failure.error)) {}  // NOLINT: implicit by design

    [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    // Only on failure.
    [[nodiscard]] const E& error() const& {
        assert(error_ && "error() of a successful status");
        return *error_;
    }

private:
    std::optional<E> error_;
};

using Status = BasicStatus<Error>;

template <class T, class E = Error>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, void>, "use BasicStatus<E> for results without a value");

public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}             // NOLINT
    Result(Failure<E> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

    [[nodiscard]] bool ok() const noexcept { return storage_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Only on success.
    [[nodiscard]] T& value() & { assert(ok() && "value() of a failed result"); return std::get<0>(storage_); }
    [[nodiscard]] const T& value() const& { assert(ok() && "value() of a failed result"); return std::get<0>(storage_); }
    [[nodiscard]] T&& value() && { assert(ok() && "value() of a failed result"); return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only on failure.
    [[nodiscard]] const E& error() const& { assert(!ok() && "error() of a successful result"); return std::get<1>(storage_); }

    // The status alone, for callers that pass a failure on.
    [[nodiscard]] BasicStatus<E> status() const {
        if (ok()) return {};
        return Failure<E>{error()};
    }

private:
    std::variant<T, E> storage_;
};

}  // namespace velvane::platform
