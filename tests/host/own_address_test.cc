// The window keeps the till's own addresses and hands every other one out.
#include "host/own_address.h"

#include <gtest/gtest.h>

namespace quorel {
namespace {

TEST(OwnAddressTest, OnlyTheExactOriginStaysInTheWindow) {
  const std::string origin = "http://127.0.0.1:43817";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:43817", true},
      {"http://127.0.0.1:43817/", true},
      {"http://127.0.0.1:43817/#/history", true},
      {"http://127.0.0.1:43817?lang=ar", true},
      {"blob:http://127.0.0.1:43817/0b6c4a57-13f1-4b55-9a1c-3f3f1c0f7a2e", true},
      {"http://127.0.0.1:438170/", false},  // a longer port
      {"http://127.0.0.1:43817@evil.example/", false},
      {"http://127.0.0.1:43818/", false},
      {"https://127.0.0.1:43817/", false},
      {"http://localhost:43817/", false},
      {"tel:0550123456", false},
      {"mailto:atelier@example.com", false},
      {"https://developer.microsoft.com/", false},
      {"blob:https://example.com/1", false},
      {"", false},
  };
  for (const auto& [target, own] : cases) EXPECT_EQ(IsOwnAddress(origin, target), own) << target;
  // Without an origin nothing is the till's own.
  EXPECT_FALSE(IsOwnAddress("", "http://127.0.0.1:43817/"));
}

TEST(OwnAddressTest, OnlyPagesPhonesMessagesAndMailsGoToTheSystem) {
  const std::pair<const char*, bool> cases[] = {
      {"tel:0550123456", true},
      {"TEL:+213550123456", true},
      {"https://developer.microsoft.com/", true},
      {"http://example.com/", true},
      {"mailto:atelier@example.com", true},
      {"sms:+213550123456?body=Votre%20t%C3%A9l%C3%A9phone", true},
      {"https://wa.me/213550123456?text=Bonjour", true},
      // These could run a program or open a file on the till's machine.
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"ms-settings:", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"calc", false},
      {"", false},
  };
  for (const auto& [target, outside] : cases) EXPECT_EQ(OpensOutside(target), outside) << target;
}

}  // namespace
}  // namespace quorel
