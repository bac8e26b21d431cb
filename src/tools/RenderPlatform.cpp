#include "RenderPlatform.h"
#include "RenderHooks.h"
#include "tessarel/qt/QtQuietStart.h"

#include <QCoreApplication>
#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <QtGui/private/qfontconfigdatabase_p.h>
#include <QtGui/private/qfontdatabase_p.h>
#include <QtGui/private/qunixeventdispatcher_qpa_p.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformintegrationplugin.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformtheme.h>
#include <qpa/qwindowsysteminterface.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessarel::render {

namespace {

constexpr char kPlatformName[] = "tessarel-render";

// Set before the application object is made; read when Qt makes the platform.
TFontList gFontList = TFontList::Whole;
bool gOnRenderPlatform = false;

// Calls f with each face fontconfig knows (the system's, then the program's own), in the
// order of its font sets.
template <typename F>
void ForEachFace(F&& f)
{
    for (const FcSetName which : {FcSetSystem, FcSetApplication})
        if (FcFontSet* set = FcConfigGetFonts(nullptr, which))
            for (int i = 0; i < set->nfont; ++i)
                f(set->fonts[i]);
}

// Calls f with each family name of a face, as the face spells it.
template <typename F>
void ForEachFamilyName(FcPattern* face, F&& f)
{
    FcChar8* name = nullptr;
    for (int k = 0; FcPatternGetString(face, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        f(QString::fromUtf8(reinterpret_cast<const char*>(name)));
}

// Qt's fontconfig database, whose list of faces can be limited to the families asked for.
//
// OnFirstUse registers every family name at the start, without faces; the first time Qt
// looks at a family, the faces of that family are registered, by Qt's own code, from a
// fontconfig configuration that holds only them, so that each is registered exactly as in
// a whole listing. A face that names several families brings all of them in, and their
// other faces too: a family is never registered in part. Matching, substitution and
// fallbacks still use the whole configuration.
//
// The current configuration is swapped while a family is listed, which no other thread
// may see: OnFirstUse is for a program that uses fonts on one thread.
class TRenderFontDatabase : public QFontconfigDatabase {
public:
    explicit TRenderFontDatabase(TFontList list) : FList(list) {}

    void populateFontDatabase() override
    {
        tessarel_render_wait_for_fonts();
        if (FList == TFontList::Whole) {
            QFontconfigDatabase::populateFontDatabase();
            return;
        }
        FcInit();
        QSet<QString> seen;
        ForEachFace([&](FcPattern* face) {
            TFace& f = FFaces.emplace_back();
            f.Pattern = face;
            ForEachFamilyName(face, [&](const QString& name) {
                // Qt compares family names without regard to case and keeps the first
                // spelling it is given: here that of the first face naming the family.
                const QString folded = name.toCaseFolded();
                f.Families.push_back(folded);
                if (!seen.contains(folded)) {
                    seen.insert(folded);
                    registerFontFamily(name);
                }
            });
        });
        // Qt's generic families (Serif, Sans Serif, Monospace), which hold no face.
        ListFrom({});
    }

    void populateFamily(const QString& family) override
    {
        if (FList == TFontList::Whole)
            return;
        // The faces of the family, and of every family those faces also name, until no
        // family is left out; in the order of the font sets, as a whole listing has them.
        QSet<QString> names{family.toCaseFolded()};
        for (bool grew = true; grew;) {
            grew = false;
            for (TFace& face : FFaces) {
                if (face.Taken)
                    continue;
                const bool named = std::any_of(face.Families.begin(), face.Families.end(),
                                               [&](const QString& name) { return names.contains(name); });
                if (!named)
                    continue;
                face.Taken = true;
                grew = true;
                for (const QString& name : face.Families)
                    names.insert(name);
            }
        }
        std::vector<FcPattern*> chosen;
        for (TFace& face : FFaces)
            if (face.Taken && !face.Listed) {
                chosen.push_back(face.Pattern);
                face.Listed = true;
            }
        ListFrom(chosen);
        // Every family reached is now whole, whether or not a face of it was found.
        QFontDatabasePrivate* db = QFontDatabasePrivate::instance();
        for (const QString& name : names)
            if (QtFontFamily* f = db->family(name, QFontDatabasePrivate::RequestFamily))
                f->populated = true;
        if (QtFontFamily* f = db->family(family, QFontDatabasePrivate::RequestFamily))
            f->populated = true;
    }

private:
    // Qt's own listing, run on a configuration that holds copies of the given faces only.
    void ListFrom(const std::vector<FcPattern*>& faces)
    {
        FcConfig* whole = FcConfigReference(nullptr);
        FcConfig* part = FcConfigCreate();
        FcFontSet* set = FcConfigGetFonts(part, FcSetApplication);
        if (!set) {
            // Makes the configuration's set of the program's own faces (the file is none).
            FcConfigAppFontAddFile(part, reinterpret_cast<const FcChar8*>("/dev/null/none"));
            set = FcConfigGetFonts(part, FcSetApplication);
        }
        if (set) {
            for (FcPattern* face : faces)
                FcFontSetAdd(set, FcPatternDuplicate(face));
            if (FcConfigSetCurrent(part))
                QFontconfigDatabase::populateFontDatabase();
        }
        FcConfigSetCurrent(whole);
        FcConfigDestroy(whole);
        FcConfigDestroy(part);
    }

    // Every face of the configuration with its family names (case-folded), and whether
    // it has been reached (Taken) and registered (Listed).
    struct TFace {
        FcPattern* Pattern = nullptr;
        std::vector<QString> Families;
        bool Taken = false, Listed = false;
    };
    TFontList FList;
    std::vector<TFace> FFaces;
};

class TRenderScreen : public QPlatformScreen {
public:
    QRect geometry() const override { return QRect(0, 0, 800, 600); }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_RGB32; }
    QDpi logicalDpi() const override { return QDpi(96, 96); }
};

// The fonts of Qt's offscreen platform: the application font a caption starts from.
class TRenderTheme : public QPlatformTheme {
public:
    const QFont* font(Font type) const override
    {
        static const QFont systemFont(QStringLiteral("Sans Serif"), 9);
        static const QFont fixedFont(QStringLiteral("monospace"), 9);
        switch (type) {
        case SystemFont:
            return &systemFont;
        case FixedFont:
            return &fixedFont;
        default:
            return nullptr;
        }
    }
};

class TRenderIntegration : public QPlatformIntegration {
public:
    explicit TRenderIntegration(TFontList fonts) : FFonts(fonts) {}
    ~TRenderIntegration() override
    {
        if (FScreen)
            QWindowSystemInterface::handleScreenRemoved(FScreen);
    }

    void initialize() override
    {
        FScreen = new TRenderScreen;
        QWindowSystemInterface::handleScreenAdded(FScreen, true);
    }
    bool hasCapability(Capability cap) const override { return cap == ThreadedPixmaps; }
    QPlatformWindow* createPlatformWindow(QWindow*) const override { return nullptr; }
    QPlatformBackingStore* createPlatformBackingStore(QWindow*) const override { return nullptr; }
    QAbstractEventDispatcher* createEventDispatcher() const override { return new QUnixEventDispatcherQPA; }
    QPlatformFontDatabase* fontDatabase() const override { return &FFonts; }
    QStringList themeNames() const override { return {QString::fromLatin1(kPlatformName)}; }
    QPlatformTheme* createPlatformTheme(const QString&) const override { return new TRenderTheme; }

private:
    mutable TRenderFontDatabase FFonts;
    TRenderScreen* FScreen = nullptr;
};

bool WantsOwnPlatform()
{
    if (qEnvironmentVariableIntValue("TESSAREL_RENDER_QT_PLATFORM") == 1)
        return false;
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    return asked.isEmpty() || asked == "offscreen";
}

} // namespace

// ---- Matching a font file's own faces --------------------------------------------------
//
// For every font engine it makes, Qt asks fontconfig for the rendering settings (hinting,
// antialiasing) of the face's file at the engine's size: FcFontMatch with the file's name
// in the pattern, which scores every face of the system. The file is the first thing a
// match compares, so a face of that file always wins over any other: scoring only the
// faces of that file, in the order of the font sets, gives the same face, and the same
// settings after FcFontRenderPrepare. On the renderer's platform the program's FcFontMatch
// (RenderHooks.h) asks MatchInFaceFile first.

namespace {

class TFaceFiles {
public:
    // The faces of the file named by the pattern, or nullptr (no single file, or a file
    // the current configuration does not hold).
    FcPattern* Match(FcPattern* pattern, FcResult* result)
    {
        FcChar8* file = nullptr;
        if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(pattern, FC_FILE, 1, &file) == FcResultMatch)
            return nullptr;
        FcPatternGetString(pattern, FC_FILE, 0, &file);
        std::lock_guard<std::mutex> lock(FMutex);
        Refresh();
        const auto it = FFiles.find(reinterpret_cast<const char*>(file));
        if (it == FFiles.end())
            return nullptr;
        FcFontSet* sets[] = {it->second};
        return FcFontSetMatch(nullptr, sets, 1, pattern, result);
    }

private:
    // Rebuilt whenever the configuration or its number of faces changed.
    void Refresh()
    {
        FcConfig* config = FcConfigGetCurrent();
        FcFontSet* system = FcConfigGetFonts(config, FcSetSystem);
        FcFontSet* application = FcConfigGetFonts(config, FcSetApplication);
        const int counts[2] = {system ? system->nfont : 0, application ? application->nfont : 0};
        if (config == FConfig && system == FSystem && application == FApplication && counts[0] == FCounts[0] &&
            counts[1] == FCounts[1])
            return;
        Clear();
        for (FcFontSet* set : {system, application}) {
            if (!set)
                continue;
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                    continue;
                FcFontSet*& faces = FFiles[reinterpret_cast<const char*>(file)];
                if (!faces)
                    faces = FcFontSetCreate();
                FcPatternReference(set->fonts[i]);
                FcFontSetAdd(faces, set->fonts[i]);
            }
        }
        FConfig = config;
        FSystem = system;
        FApplication = application;
        FCounts[0] = counts[0];
        FCounts[1] = counts[1];
    }
    void Clear()
    {
        for (auto& [file, faces] : FFiles)
            FcFontSetDestroy(faces);
        FFiles.clear();
    }

    std::mutex FMutex;
    FcConfig* FConfig = nullptr;
    FcFontSet* FSystem = nullptr;
    FcFontSet* FApplication = nullptr;
    int FCounts[2] = {0, 0};
    std::unordered_map<std::string, FcFontSet*> FFiles;
};

TFaceFiles& FaceFiles()
{
    static TFaceFiles* files = new TFaceFiles; // lives to the end of the process
    return *files;
}

FcPattern* MatchInFaceFile(FcPattern* pattern, FcResult* result) { return FaceFiles().Match(pattern, result); }

// ---- The application object ------------------------------------------------------------

std::unique_ptr<QGuiApplication> MakeApplication(int& argc, char** argv)
{
    const TRuntimeDirWarningDropped quiet;
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

// Found by Qt as a plugin linked into the program (see Q_IMPORT_PLUGIN below).
class TRenderPlatformPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "RenderPlatform.json")
public:
    QPlatformIntegration* create(const QString& key, const QStringList&) override
    {
        if (key.compare(QLatin1String(kPlatformName), Qt::CaseInsensitive) != 0)
            return nullptr;
        gOnRenderPlatform = true;
        tessarel_render_font_matcher = &MatchInFaceFile;
        tessarel_render_reuse_substitutions = 1;
        return new TRenderIntegration(gFontList);
    }
};

std::unique_ptr<QGuiApplication> StartRenderQt(char* program, TFontList fonts)
{
    // Qt sees no argument of ours: a caption such as "-style" is mark-up, not a Qt option.
    static int qtArgc = 1;
    static char* qtArgv[] = {program, nullptr, nullptr, nullptr};
    static char platformOption[] = "-platform";
    static char platformName[sizeof kPlatformName];
    if (WantsOwnPlatform()) {
        std::memcpy(platformName, kPlatformName, sizeof kPlatformName);
        qtArgv[1] = platformOption;
        qtArgv[2] = platformName;
        qtArgc = 3;
        gFontList = fonts;
        // The platform is linked in: no folder is searched for plugins at all.
        QCoreApplication::setLibraryPaths({});
        auto application = MakeApplication(qtArgc, qtArgv);
        // Qt put the program's own folder back on the list as the application started.
        QCoreApplication::setLibraryPaths({});
        return application;
    }
    // Qt's plugins may use fontconfig at once; and the environment is not changed while
    // another thread may read it (the configuration's thread reads it while it loads).
    tessarel_render_wait_for_fonts();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = MakeApplication(qtArgc, qtArgv);
    // Without a search path QImage::save no longer loads every image-format plugin of the
    // system to ask it about PNG.
    QCoreApplication::setLibraryPaths({});
    return application;
}

bool OnRenderPlatform() { return gOnRenderPlatform; }

} // namespace tessarel::render

Q_IMPORT_PLUGIN(TRenderPlatformPlugin)

#include "RenderPlatform.moc"
