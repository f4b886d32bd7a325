#include "DialogTypeface.h"

#include "PreferredLanguage.h"

#if JUCE_LINUX || JUCE_BSD
 #include <fontconfig/fontconfig.h>
#endif

namespace
{
// The faces that ship with macOS for Chinese and Japanese text.
constexpr const char* macChinese = "PingFang SC";
constexpr const char* macJapanese = "Arial Unicode MS";

// Elsewhere, CJK faces of Linux distributions that also draw Latin text, best first.
// (The framework draws every character of a text in the one face, and Debian's JUCE 7
// reads only .ttf and .otf files: Noto Sans CJK, shipped as .ttc, is not among what it
// can load until it can.)
const char* const chineseFaces[] = { "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Source Han Sans CN",
                                     "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "AR PL UMing CN", "AR PL SungtiL GB" };
const char* const japaneseFaces[] = { "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", "IPAexGothic",
                                      "IPAPGothic", "IPAGothic", "TakaoPGothic", "TakaoGothic", "VL PGothic", "VL Gothic" };

// Every family name fontconfig gives the faces that cover both the language ("ja",
// "zh-cn") and English.
juce::StringArray facesCovering ([[maybe_unused]] const char* fontconfigLanguage)
{
    juce::StringArray families;
   #if JUCE_LINUX || JUCE_BSD
    auto* pattern = FcPatternCreate();
    auto* languages = FcLangSetCreate();
    FcLangSetAdd (languages, reinterpret_cast<const FcChar8*> (fontconfigLanguage));
    FcLangSetAdd (languages, reinterpret_cast<const FcChar8*> ("en"));
    FcPatternAddLangSet (pattern, FC_LANG, languages);
    auto* objects = FcObjectSetBuild (FC_FAMILY, nullptr);

    if (auto* fonts = FcFontList (nullptr, pattern, objects))
    {
        for (int i = 0; i < fonts->nfont; ++i)
        {
            FcChar8* family = nullptr;
            for (int n = 0; FcPatternGetString (fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                families.addIfNotAlreadyThere (juce::String::fromUTF8 (reinterpret_cast<const char*> (family)));
        }
        FcFontSetDestroy (fonts);
    }

    FcObjectSetDestroy (objects);
    FcLangSetDestroy (languages);
    FcPatternDestroy (pattern);
   #endif
    return families;
}
} // namespace

juce::String pickInstalledFace (const juce::StringArray& preferred, const juce::StringArray& covering,
                                const juce::StringArray& installed)
{
    for (const auto& face : preferred)
        if (covering.contains (face) && installed.contains (face))
            return face;

    auto sorted = covering;
    sorted.sortNatural();
    for (const auto& face : sorted)
        if (installed.contains (face))
            return face;

    return {};
}

juce::String dialogTypefaceFor (const juce::String& languageCode)
{
    const bool chinese = isChinese (languageCode);
    if (! chinese && ! isJapanese (languageCode))
        return {};

   #if JUCE_MAC
    return chinese ? macChinese : macJapanese;
   #else
    const juce::StringArray preferred = chinese ? juce::StringArray (chineseFaces, (int) std::size (chineseFaces))
                                                : juce::StringArray (japaneseFaces, (int) std::size (japaneseFaces));
    return pickInstalledFace (preferred, facesCovering (chinese ? "zh-cn" : "ja"), juce::Font::findAllTypefaceNames());
   #endif
}
