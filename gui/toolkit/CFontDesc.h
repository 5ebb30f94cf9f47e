// CFontDesc: a font by family, size and style bits, owning the platform font that
// renders it at scale 1 and one scaled copy per scale factor it was used at.
// Also: the ten standard fonts, the registered application font files and the use
// count of the font system (started by the first frame, shut down with the last).
#pragma once

#include "CBaseObject.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class PlatformFont;

// Style bits.
inline constexpr std::int32_t kBoldFace = 1;
inline constexpr std::int32_t kItalicFace = 2;
inline constexpr std::int32_t kUnderlineFace = 4;

class CFontDesc : public CBaseObject {
public:
    CFontDesc(const char* name = nullptr, double size = 0, std::int32_t style = 0);
    CFontDesc(const CFontDesc& other);
    ~CFontDesc() override;

    // May be null.
    const char* getName() const { return m_name ? m_name->c_str() : nullptr; }
    void setName(const char* name);
    double getSize() const { return m_size; }
    void setSize(double size);
    std::int32_t getStyle() const { return m_style; }
    void setStyle(std::int32_t style);
    CFontDesc& assign(const CFontDesc& other);
    // Step -3..4, 0 normal; the scaled copies keep their weight.
    void setWeight(std::int32_t step);
    std::int32_t getWeight() const { return m_weight; }
    void setFontFile(const std::string& path);
    const std::string& getFontFile() const { return m_fontFile; }
    void setLoResFontFile(const std::string& path) { m_loResFontFile = path; }
    const std::string& getLoResFontFile() const { return m_loResFontFile; }
    void setLoResName(const std::string& name) { m_loResName = name; }
    const std::string& getLoResName() const { return m_loResName; }
    void setBaselineAdjust(double adjust) { m_baselineAdjust = adjust; }
    double getBaselineAdjust() const { return m_baselineAdjust; }
    void setLoResThreshold(double threshold) { m_loResThreshold = threshold; }
    double getLoResThreshold() const { return m_loResThreshold; }
    bool operator==(const CFontDesc& other) const;

    void clearPlatformFontCache();
    PlatformFont* getPlatformFont() const { return m_platformFont; }
    // For scales other than 1; created and loaded on first use.
    PlatformFont* getPlatformFontForScale(double scale);
    double getStringWidth(const char* text, double scale);
    std::size_t getScaledFontCount() const { return m_scaledFonts.size(); }

private:
    std::optional<std::string> m_name;
    std::string m_loResName;
    double m_size = 0;
    double m_nominalSize = 0;
    std::int32_t m_style = 0;
    std::int32_t m_weight = 0;
    std::string m_fontFile;
    std::string m_loResFontFile;
    double m_baselineAdjust = 0.0;
    double m_loResThreshold = 0.0;
    PlatformFont* m_platformFont = nullptr;
    std::map<double, PlatformFont*> m_scaledFonts;
};

// Process-wide, never freed through their count.
extern CFontDesc* const kContextFont;
extern CFontDesc* const kFont18;
extern CFontDesc* const kFont14;
extern CFontDesc* const kFont12;
extern CFontDesc* const kFont11;
extern CFontDesc* const kFont10;
extern CFontDesc* const kFont9;
extern CFontDesc* const kFont8;
extern CFontDesc* const kFont36;
extern CFontDesc* const kSymbolFont;

void resetStandardFonts();
// True when the file is (or already was) registered with the font system; `reason`
// gets the words why not.
bool addApplicationFontFile(const std::string& path, std::string* reason = nullptr);
void acquireFontSystem();
void releaseFontSystem();
