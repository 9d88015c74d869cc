// The window's own texts follow the shop's language, French by default.
#include "host/window_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace quorel {
namespace {

TEST(WindowTextsTest, ChosenByTheStoredLanguage) {
  struct Case {
    const char* language;
    const char* savedIn;
    const char* cancel;
    const char* ok;
  };
  const Case cases[] = {
      {"fr", "Fichier enregistré dans :\n", "Annuler", "OK"},
      {"ar", "تم حفظ الملف في:\n", "إلغاء", "موافق"},
      {"", "Fichier enregistré dans :\n", "Annuler", "OK"},
      {"xx", "Fichier enregistré dans :\n", "Annuler", "OK"},
      {"AR", "Fichier enregistré dans :\n", "Annuler", "OK"},
  };
  for (const Case& c : cases) {
    const WindowTexts& texts = WindowTextsFor(c.language);
    EXPECT_EQ(std::string(texts.savedIn), c.savedIn) << c.language;
    EXPECT_EQ(std::string(texts.cancel), c.cancel) << c.language;
    EXPECT_EQ(std::string(texts.ok), c.ok) << c.language;
  }
}

}  // namespace
}  // namespace quorel
