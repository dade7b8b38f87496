#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// The one error style of the machine, the program, the export and the hosts: an
// operation returns a Status, or a Result that holds either its value or the Status
// of its failure. A failure carries the DOS error number that says why (what the
// program shows as its message), or a message of its own for failures the PC never
// knew (a script line, a command-line option, an image that cannot be written), or
// both. Failures are returned rather than thrown, since the caller acts on them: it
// shows the message and goes on. Exceptions are left only where the program ends
// (platform::ProgramEnd and platform::RunTimeError), which must leave every loop of
// the program at once.
namespace vexa {

// Stops the process on a broken promise of the code itself, in every build: a value
// taken from a failed Result, a cell outside its buffer. Such a fault must not become
// a wrong picture or a wrong file.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
#define VEXA_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vexa::CheckFailed(#condition, __FILE__, __LINE__))

class [[nodiscard]] Status {
 public:
  Status() = default;
  // A failure with the DOS error number that says why.
  static Status Failure(int error_number) { return Status(error_number, {}); }
  // A failure with a message of its own; error() is then 0 unless a number is given.
  static Status Error(std::string message, int error_number = 0) {
    return Status(error_number, std::move(message));
  }

  bool ok() const { return error_ == 0 && message_.empty(); }
  explicit operator bool() const { return ok(); }
  // The DOS error number; 0 when the operation was done or failed with a message only.
  int error() const { return error_; }
  // The failure's own message; empty for a success or a failure that has a number only.
  const std::string& message() const { return message_; }
  // So that TRY takes a Status and a Result alike.
  const Status& status() const { return *this; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  Status(int error_number, std::string message)
      : error_(error_number), message_(std::move(message)) {
    // A failure names its cause: a number or a message.
    if (error_ == 0 && message_.empty()) message_ = "failed";
  }
  int error_ = 0;
  std::string message_;
};

// A value, or the failure of the operation that was to produce it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT: a value is a success
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT: a failure passes on
    VEXA_CHECK(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  int error() const { return status_.error(); }
  const std::string& message() const { return status_.message(); }
  const Status& status() const { return status_; }

  // The value; taking it from a failure is a fault of the caller, which stops the
  // process rather than hand out a default.
  const T& value() const& { return Checked(); }
  T& value() & { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  const T& operator*() const& { return Checked(); }
  T& operator*() & { return Checked(); }
  const T* operator->() const { return &Checked(); }
  T* operator->() { return &Checked(); }

 private:
  const T& Checked() const {
    VEXA_CHECK(value_.has_value());
    return *value_;
  }
  T& Checked() {
    VEXA_CHECK(value_.has_value());
    return *value_;
  }

  std::optional<T> value_;
  Status status_;
};

}  // namespace vexa

// Returns the failure of a Status or Result from the calling function, which returns
// a Status or a Result itself.
#define VEXA_TRY(expression)                                      \
  do {                                                            \
    const auto& vexa_try_outcome = (expression);                  \
    if (!vexa_try_outcome.ok()) return vexa_try_outcome.status(); \
  } while (false)

// Declares `name` with the value of a Result, or returns its failure.
#define VEXA_TRY_ASSIGN(name, expression)                 \
  auto name##_result = (expression);                      \
  if (!name##_result.ok()) return name##_result.status(); \
  auto name = std::move(name##_result).value()
