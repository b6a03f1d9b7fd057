// The X error trap against a private Xvfb: which errors it keeps from the host's handler,
// which it lets through, and that the host's handler is back afterwards; and the checks
// that come before opening a window inside a host's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvX11ErrorTrap.h"
#include "support/PrivateXServer.h"

// After GoogleTest: Xlib's macros (None, Bool) break its names.
#include <X11/Xlib.h>

namespace glimmerax::test {
namespace {

// No window has this id on a fresh server.
constexpr ::Window kMissing = 0x7fffff0;

int hostErrors = 0;
int HostErrorHandler(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

// A request that fails, and the round trip that brings its error back.
void CauseError(Display* display) {
  XMapWindow(display, kMissing);
  XSync(display, False);
}

// Two connections of the host's, with its own error handler installed.
class X11ErrorTrap : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new TPrivateXServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (server->Display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    setenv("DISPLAY", server->Display().c_str(), 1);
    A = XOpenDisplay(nullptr);
    B = XOpenDisplay(nullptr);
    ASSERT_TRUE(A != nullptr && B != nullptr);
    hostErrors = 0;
    XSetErrorHandler(&HostErrorHandler);
  }
  void TearDown() override {
    if (A != nullptr) XCloseDisplay(A);
    if (B != nullptr) XCloseDisplay(B);
    XSetErrorHandler(nullptr);
  }
  void ExpectHostHandlerBack() {
    EXPECT_EQ(XSetErrorHandler(&HostErrorHandler), &HostErrorHandler);
  }

  static TPrivateXServer* server;
  Display* A = nullptr;
  Display* B = nullptr;
};

TPrivateXServer* X11ErrorTrap::server = nullptr;

TEST_F(X11ErrorTrap, TakesTheErrorsOfItsConnectionOnly) {
  struct TCase {
    const char* Name;
    bool OnA;       // the trap takes A's errors; otherwise every connection's
    bool ErrorOnA;  // the error comes on A; otherwise on B
    bool Trapped;
  };
  const TCase cases[] = {
      {"its connection", true, true, true},
      {"another connection", true, false, false},
      {"every connection", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    hostErrors = 0;
    {
      const TX11ErrorTrap trap(c.OnA ? A : nullptr);
      CauseError(c.ErrorOnA ? A : B);
      EXPECT_EQ(trap.Trapped(), c.Trapped);
    }
    EXPECT_EQ(hostErrors, c.Trapped ? 0 : 1);
    ExpectHostHandlerBack();
  }
}

TEST_F(X11ErrorTrap, NestedTrapsEndInOrder) {
  {
    const TX11ErrorTrap outer;
    {
      const TX11ErrorTrap inner(A);
      CauseError(B);
      EXPECT_FALSE(inner.Trapped());
      EXPECT_TRUE(outer.Trapped());
      CauseError(A);
      EXPECT_TRUE(inner.Trapped());
    }
    CauseError(A);
    EXPECT_TRUE(outer.Trapped());
  }
  EXPECT_EQ(hostErrors, 0);
  ExpectHostHandlerBack();
  CauseError(A);
  EXPECT_EQ(hostErrors, 1);
}

TEST_F(X11ErrorTrap, ParentChecks) {
  const ::Window real = XCreateSimpleWindow(A, DefaultRootWindow(A), 0, 0, 10, 10, 0, 0, 0);
  XSync(A, False);
  struct TCase {
    const char* Name;
    uintptr_t Parent;
    bool Display;
    bool Usable;
  };
  const TCase cases[] = {
      {"a window", real, true, true},
      {"no window", 0, true, false},
      {"a window that does not exist", kMissing, true, false},
      // Xlib would send the low 32 bits: a window of someone else's.
      {"beyond window ids", real | (uintptr_t{1} << 32), true, false},
      {"a window but no display", real, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Display) {
      setenv("DISPLAY", server->Display().c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    EXPECT_EQ(CanEmbedIn(c.Parent), c.Usable);
  }
  EXPECT_EQ(hostErrors, 0);
  ExpectHostHandlerBack();
}

}  // namespace
}  // namespace glimmerax::test
