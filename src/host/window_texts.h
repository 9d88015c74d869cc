// The few texts the window shows on its own, beside the page: the box that
// says where a download went and the buttons of the page's confirmation and
// prompt boxes. They follow the shop's stored language: French, or Arabic
// for "ar"; any other value, empty included, reads as French. Constant data;
// thread-safe.
#pragma once

#include <string_view>

namespace quorel {

struct WindowTexts {
  const char* savedIn;  // followed by the saved file's path
  const char* cancel;
  const char* ok;
};

struct LanguageTexts {
  std::string_view language;
  WindowTexts texts;
};

// French first: it is the one used for every language not listed.
inline constexpr LanguageTexts kWindowTexts[] = {
    {"fr", {"Fichier enregistré dans :\n", "Annuler", "OK"}},
    {"ar", {"تم حفظ الملف في:\n", "إلغاء", "موافق"}},
};

inline const WindowTexts& WindowTextsFor(std::string_view language) {
  for (const LanguageTexts& entry : kWindowTexts) {
    if (entry.language == language) return entry.texts;
  }
  return kWindowTexts[0].texts;
}

}  // namespace quorel
