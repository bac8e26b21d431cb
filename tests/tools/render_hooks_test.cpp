// The renderer's own FcConfigSubstitute (src/tools/RenderHooks.cpp), which this program
// carries and exports as the renderer's launcher does: a face's request at a new size
// answered from the substitution of another size must be the pattern fontconfig makes, and
// fontconfig must substitute every time where a rule for requests names the pixel size.

#include "RenderHooks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using TSubstitute = FcBool (*)(FcConfig*, FcPattern*, FcMatchKind);

FcBool FontconfigsSubstitute(FcPattern* p)
{
    static const auto substitute = reinterpret_cast<TSubstitute>(dlsym(RTLD_NEXT, "FcConfigSubstitute"));
    return substitute(nullptr, p, FcMatchPattern);
}

// A face as Qt asks for it when it makes an engine.
struct TFace {
    std::string Family, File;
    int Index = 0;
};

TFace InstalledFace(const char* family)
{
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, request, &result);
    TFace face;
    FcChar8* s = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &s) == FcResultMatch)
        face.Family = reinterpret_cast<const char*>(s);
    if (match && FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch)
        face.File = reinterpret_cast<const char*>(s);
    if (match)
        FcPatternGetInteger(match, FC_INDEX, 0, &face.Index);
    FcPatternDestroy(match);
    FcPatternDestroy(request);
    return face;
}

FcPattern* Request(const TFace& face, double pixelSize)
{
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.Family.c_str()));
    FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(face.File.c_str()));
    FcPatternAddInteger(p, FC_INDEX, face.Index);
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixelSize);
    return p;
}

// Every element, every value in its order, with its binding: FcPatternEqual leaves the
// bindings out, and a weak value matches differently from a strong one.
std::string Differences(const FcPattern* a, const FcPattern* b)
{
    if (FcPatternObjectCount(a) != FcPatternObjectCount(b))
        return "element counts " + std::to_string(FcPatternObjectCount(a)) + " and " + std::to_string(FcPatternObjectCount(b));
    FcPatternIter it;
    FcPatternIterStart(a, &it);
    if (!FcPatternIterIsValid(a, &it))
        return {};
    do {
        const char* object = FcPatternIterGetObject(a, &it);
        FcPatternIter other;
        if (!FcPatternFindIter(b, &other, object))
            return std::string(object) + " missing";
        const int count = FcPatternIterValueCount(a, &it);
        if (count != FcPatternIterValueCount(b, &other))
            return std::string(object) + ": value counts differ";
        for (int i = 0; i < count; ++i) {
            FcValue va, vb;
            FcValueBinding ba, bb;
            FcPatternIterGetValue(a, &it, i, &va, &ba);
            FcPatternIterGetValue(b, &other, i, &vb, &bb);
            if (!FcValueEqual(va, vb) || ba != bb)
                return std::string(object) + ": value " + std::to_string(i) + " differs";
        }
    } while (FcPatternIterNext(a, &it));
    return {};
}

// Fontconfig's own substitution of the request against the one this program gives it.
void ExpectSameSubstitution(const TFace& face, double size)
{
    SCOPED_TRACE(face.Family + " at " + std::to_string(size) + " px");
    FcPattern* theirs = Request(face, size);
    FcPattern* ours = Request(face, size);
    ASSERT_TRUE(FontconfigsSubstitute(theirs));
    ASSERT_TRUE(FcConfigSubstitute(nullptr, ours, FcMatchPattern));
    EXPECT_EQ(Differences(theirs, ours), "");
    FcPatternDestroy(theirs);
    FcPatternDestroy(ours);
}

class RenderHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FcInit());
        tessarel_render_reuse_substitutions = 1;
    }
    void TearDown() override { tessarel_render_reuse_substitutions = 0; }
};

// A configuration of its own, made current while it lives: the text of one file, which
// loads the system's configuration first where asked.
class TOwnConfig {
public:
    TOwnConfig(const std::string& rules, bool withSystem)
    {
        const std::string path = FDir.filePath("fonts.conf").toStdString();
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig>\n%s%s\n</fontconfig>\n",
                         withSystem ? "<include>/etc/fonts/fonts.conf</include>\n" : "", rules.c_str());
            std::fclose(f);
        }
        FSaved = FcConfigReference(nullptr);
        FConfig = FcConfigCreate();
        Loaded = FcConfigParseAndLoad(FConfig, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue) &&
                 FcConfigBuildFonts(FConfig) && FcConfigSetCurrent(FConfig);
    }
    ~TOwnConfig()
    {
        FcConfigSetCurrent(FSaved);
        FcConfigDestroy(FSaved);
        FcConfigDestroy(FConfig);
    }
    bool Loaded = false;

private:
    QTemporaryDir FDir;
    FcConfig* FSaved = nullptr;
    FcConfig* FConfig = nullptr;
};

} // namespace

// Sizes on both sides of the 7.5 pixels below which Debian unhints DejaVu (a rule for the
// font, which the match applies afterwards), fractional sizes, and faces whose requests
// fontconfig's aliases edit differently: the first size of a face is fontconfig's own, every
// later one is answered from it, and each must be the pattern fontconfig makes.
TEST_F(RenderHooks, SubstitutionAtAnotherSizeIsFontconfigs)
{
    const std::vector<double> sizes = {11, 4, 7, 7.4, 7.6, 8, 13.5, 24, 40};
    std::size_t reusedBefore = tessarel::render::SubstitutionsReused();
    std::size_t faces = 0;
    std::vector<std::string> files;
    for (const char* family : {"DejaVu Sans", "DejaVu Serif:italic", "Liberation Sans:bold", "Standard Symbols PS", "Nimbus Sans", "monospace"}) {
        const TFace face = InstalledFace(family);
        if (face.File.empty() || std::find(files.begin(), files.end(), face.File) != files.end())
            continue; // not installed, or another name of a face the table has
        files.push_back(face.File);
        ++faces;
        for (double size : sizes)
            ExpectSameSubstitution(face, size);
    }
    ASSERT_GT(faces, 0u) << "no face of the table is installed";
    // This system's configuration names no pixel size for requests (Debian's does not):
    // every size after a face's first was answered from it.
    EXPECT_EQ(tessarel::render::SubstitutionsReused() - reusedBefore, faces * (sizes.size() - 1));
}

// The configuration loaded on its thread, as the launcher has it: once it is loaded the
// first fonts go on while the thread still reads the configuration's rules; what they are
// given meanwhile is fontconfig's pattern, and once the thread has ended a face's new size
// is answered from a substitution kept again.
TEST_F(RenderHooks, SubstitutionsBesideTheConfigurationsThread)
{
    const TFace face = InstalledFace("Liberation Serif:italic");
    ASSERT_FALSE(face.File.empty());
    tessarel_render_start_fonts();
    tessarel_render_wait_for_fonts();
    for (double size : {10.0, 15.0, 10.0})
        ExpectSameSubstitution(face, size);
    tessarel_render_finish_fonts();
    tessarel_render_wait_for_fonts(); // at once: nothing is loading
    ExpectSameSubstitution(face, 19);
    const std::size_t reusedBefore = tessarel::render::SubstitutionsReused();
    ExpectSameSubstitution(face, 23);
    EXPECT_EQ(tessarel::render::SubstitutionsReused() - reusedBefore, 1u);
}

// A request that is not one of an engine (another element, a second family, a weak value)
// is substituted by fontconfig.
TEST_F(RenderHooks, OtherRequestsAreFontconfigs)
{
    const TFace face = InstalledFace("DejaVu Sans");
    ASSERT_FALSE(face.File.empty());
    ExpectSameSubstitution(face, 12);
    const std::size_t reusedBefore = tessarel::render::SubstitutionsReused();
    const auto check = [&](const char* what, auto&& edit) {
        SCOPED_TRACE(what);
        FcPattern* theirs = Request(face, 9);
        FcPattern* ours = Request(face, 9);
        edit(theirs);
        edit(ours);
        ASSERT_TRUE(FontconfigsSubstitute(theirs));
        ASSERT_TRUE(FcConfigSubstitute(nullptr, ours, FcMatchPattern));
        EXPECT_EQ(Differences(theirs, ours), "");
        FcPatternDestroy(theirs);
        FcPatternDestroy(ours);
    };
    check("a weight", [](FcPattern* p) { FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_BOLD); });
    check("a second family", [](FcPattern* p) { FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("Serif")); });
    check("a weak size", [](FcPattern* p) {
        FcPatternDel(p, FC_PIXEL_SIZE);
        FcValue v;
        v.type = FcTypeDouble;
        v.u.d = 9;
        FcPatternAddWeak(p, FC_PIXEL_SIZE, v, FcTrue);
    });
    EXPECT_EQ(tessarel::render::SubstitutionsReused(), reusedBefore);
}

// A rule for requests that tests the pixel size makes the sizes differ: fontconfig then
// substitutes every size. The same rule for the font (applied by the match) does not.
TEST_F(RenderHooks, RuleOnTheRequestsPixelSizeIsHonoured)
{
    const TFace face = InstalledFace("DejaVu Sans");
    ASSERT_FALSE(face.File.empty());
    const char* rule = "<match target=\"%s\"><test name=\"pixelsize\" compare=\"less\"><double>10</double></test>"
                       "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>Liberation Serif</string></edit></match>";
    for (const char* target : {"pattern", "font"}) {
        SCOPED_TRACE(target);
        char text[512];
        std::snprintf(text, sizeof text, rule, target);
        const TOwnConfig config(text, true);
        ASSERT_TRUE(config.Loaded);
        const std::size_t reusedBefore = tessarel::render::SubstitutionsReused();
        for (double size : {12.0, 8.0, 14.0, 9.5})
            ExpectSameSubstitution(face, size);
        if (std::string(target) == "pattern") {
            // The fixture bites: fontconfig's substitutions at 12 and 8 pixels differ.
            FcPattern* large = Request(face, 12);
            FcPattern* small = Request(face, 8);
            FontconfigsSubstitute(large);
            FontconfigsSubstitute(small);
            FcChar8* first = nullptr;
            ASSERT_EQ(FcPatternGetString(small, FC_FAMILY, 0, &first), FcResultMatch);
            EXPECT_STREQ(reinterpret_cast<const char*>(first), "Liberation Serif");
            ASSERT_EQ(FcPatternGetString(large, FC_FAMILY, 0, &first), FcResultMatch);
            EXPECT_STRNE(reinterpret_cast<const char*>(first), "Liberation Serif");
            FcPatternDestroy(large);
            FcPatternDestroy(small);
            EXPECT_EQ(tessarel::render::SubstitutionsReused(), reusedBefore);
        } else {
            EXPECT_EQ(tessarel::render::SubstitutionsReused() - reusedBefore, 3u);
        }
    }
}

// What counts as a rule for requests that names the pixel size.
TEST(RenderHooksRules, WhichTextNamesThePixelSize)
{
    const struct {
        const char* Name;
        const char* Text;
        bool Names;
    } cases[] = {
        {"no size at all", "<match><test name=\"family\"><string>Arial</string></test><edit name=\"hinting\"><bool>false</bool></edit></match>", false},
        {"a test of the font's size", "<match target=\"font\"><test name=\"pixelsize\" compare=\"less\"><double>7.5</double></test></match>", false},
        {"the scan of a file", "<match target='scan'><edit name=\"pixelsize\"><double>3</double></edit></match>", false},
        {"only in a comment", "<!-- <match><test name=\"pixelsize\"/></match> -->\n<match><edit name=\"rgba\"><const>rgb</const></edit></match>", false},
        {"a test of the request's size", "<match target=\"pattern\"><test name=\"pixelsize\" compare=\"less\"><double>9</double></test></match>", true},
        {"a rule without a target is for requests", "<match><test name=\"pixelsize\"><double>9</double></test></match>", true},
        {"an edit of it", "<match><edit name=\"pixelsize\" mode=\"assign\"><double>12</double></edit></match>", true},
        {"an expression of it", "<match><edit name=\"size\"><times><name>pixelsize</name><double>2</double></times></edit></match>", true},
        {"another spelling", "<match><test name=\"PixelSize\"><double>9</double></test></match>", true},
        {"a font rule beside a request rule", "<match target=\"font\"><test name=\"pixelsize\"/></match><match><edit name=\"pixelsize\"/></match>", true},
        {"a font rule left open", "<match target=\"font\"><test name=\"pixelsize\"/>", true},
        {"a comment left open", "<match><edit name=\"rgba\"/></match><!-- pixelsize", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessarel::render::RulesNamePixelSize(c.Text), c.Names) << c.Name;
}
