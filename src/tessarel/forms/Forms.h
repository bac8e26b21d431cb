#pragma once
// The application object and forms.
//
// A form is a main window whose client widget (its central widget) holds the controls; it
// has its own font and colour, which the controls placed on it follow. Forms are read
// from Qt Designer files: the form's own settings that Qt has no property for (colour,
// font, client size, position) are the dynamic properties below, and a control that
// follows an edge of the form names its anchors in a dynamic property "anchors"
// ("akLeft|akBottom").
//
// Errors never cross a Qt frame: every event handler runs inside Protect, and errors go
// to the application's handler, which shows them in a message box once the event that
// raised has returned; the program goes on.

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tessarel/controls/WinControl.h"
#include "tessarel/graphics/Color.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/rtl/SysUtils.h"

class QApplication;
class QEventLoop;

namespace tessarel {
class TQtApplication;

enum class TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };
enum class TPosition : std::uint8_t { poDesigned, poDesktopCenter, poScreenCenter };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;

class TForm : public QMainWindow, public TParentAttributes {
    Q_OBJECT
    Q_PROPERTY(int color READ ColorProperty WRITE SetColorProperty STORED false)
    Q_PROPERTY(QString fontName READ FontNameProperty WRITE SetFontNameProperty STORED false)
    Q_PROPERTY(int fontHeight READ FontHeightProperty WRITE SetFontHeightProperty STORED false)
    Q_PROPERTY(int fontCharset READ FontCharsetProperty WRITE SetFontCharsetProperty STORED false)
    Q_PROPERTY(int fontStyle READ FontStyleProperty WRITE SetFontStyleProperty STORED false)
    Q_PROPERTY(int fontColor READ FontColorProperty WRITE SetFontColorProperty STORED false)
    Q_PROPERTY(int clientWidth READ ClientWidth WRITE SetClientWidth STORED false)
    Q_PROPERTY(int clientHeight READ ClientHeight WRITE SetClientHeight STORED false)
    Q_PROPERTY(QString position READ PositionProperty WRITE SetPositionProperty STORED false)
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    AnsiString Caption() const;
    void SetCaption(std::string_view caption);

    TFont& Font() { return *FFont; }
    const TFont& Font() const { return *FFont; }
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    // The size of the client area, which the controls' positions are counted in.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int width);
    void SetClientHeight(int height);

    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }

    // Shows the form and returns when it has been closed; the other windows take no
    // input meanwhile. Closing with the close box gives mrCancel.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    // A result other than mrNone closes a modal form.
    void SetModalResult(TModalResult result);

    // Closes as the close box does: OnClose runs first and may keep the form open.
    void Close() { close(); }
    // Closes without running OnClose again: the way out when it failed.
    void CloseWithoutHandler();
    // The session ends (logout, shutdown, SIGTERM, SIGHUP): OnClose runs as at a close,
    // but no box can be answered now, so an error it raises is written to standard error.
    // The form cannot stay open. False when OnClose raised (the save failed).
    bool EndSession();

    // Once, after the form definition has been read (CreateForm calls it).
    void DoCreate();

    // Runs an event handler of the form. An error it raises goes to the application's
    // handler; while the form is closing, it keeps the form open instead (see closeEvent).
    template <typename Fn> void Protect(Fn&& fn) noexcept;

    const TFont& ControlFont() const override { return *FFont; }
    TColor ControlColor() const override { return FColor; }
    QWidget* ClientWidget() override;

signals:
    void OnCreate();
    // Each paint of the client area, before the controls on it are drawn.
    void OnPaint();
    // The form is about to close. A handler may set the action to caNone to keep it open.
    void OnClose(tessarel::TCloseAction& action); // qualified: slots outside the namespace connect by this text

protected:
    // Call at the end of the constructor, after the form definition has been read: takes
    // the client widget, the designed client size and the anchors, and places the
    // windowless controls of the definition on it (labels then measure themselves).
    void Loaded();

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TAnchored {
        QPointer<QWidget> Widget;
        bool Left, Top, Right, Bottom;
        int RightMargin, BottomMargin; // to the designed client edges
        int Width, Height;
    };

    void CaptureError(std::exception_ptr error) noexcept;
    void CloseFailed(std::exception_ptr error);
    void ApplyAnchors();
    void ApplyClientColor();
    void FontChanged();

    int ColorProperty() const { return FColor; }
    void SetColorProperty(int value) { SetColor(value); }
    QString FontNameProperty() const;
    void SetFontNameProperty(const QString& value);
    int FontHeightProperty() const { return FFont->Height(); }
    void SetFontHeightProperty(int value) { FFont->SetHeight(value); }
    int FontCharsetProperty() const { return FFont->Charset(); }
    void SetFontCharsetProperty(int value) { FFont->SetCharset(static_cast<TFontCharset>(value)); }
    int FontStyleProperty() const { return FFont->Style(); }
    void SetFontStyleProperty(int value) { FFont->SetStyle(static_cast<TFontStyles>(value)); }
    int FontColorProperty() const { return FFont->Color(); }
    void SetFontColorProperty(int value) { FFont->SetColor(value); }
    QString PositionProperty() const;
    void SetPositionProperty(const QString& value);

    std::unique_ptr<TFont> FFont;
    TColor FColor = clBtnFace;
    TPosition FPosition = TPosition::poDesigned;
    int FDesignedClientWidth = 0;
    int FDesignedClientHeight = 0;
    std::vector<TAnchored> FAnchored;
    QPointer<QWidget> FClient;
    bool FCreated = false;
    bool FShownOnce = false;
    bool FClosing = false;
    bool FSkipCloseHandler = false;
    bool FEndingSession = false;
    // OnClose raised while the session ended.
    bool FEndSessionFailed = false;
    std::exception_ptr FCloseError;
    TModalResult FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
};

class TApplication {
public:
    // Creates the Qt application over the command line; there is one per program.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Takes the program's main icon (the resource ":/MAINICON") as the icon of every window.
    void Initialize();

    const AnsiString& HelpFile() const { return FHelpFile; }
    void SetHelpFile(std::string_view name) { FHelpFile = AnsiString(name); }
    // The program's full file name (parameter 0 of the command line), in the ANSI code
    // page: a character it cannot hold is "?". ExeFileName is the file system's own name.
    const AnsiString& ExeName() const { return FExeName; }
    const QString& ExeFileName() const { return FExeFileName; }
    // Tests pretend that the program lives elsewhere, to give it a folder of its own.
    void SetExeName(std::string_view name);
    void SetExeName(const QString& name);
    // The program's file name without folder and extension, unless set.
    const AnsiString& Title() const { return FTitle; }
    void SetTitle(std::string_view title) { FTitle = AnsiString(title); }

    // The first form created, until it is destroyed.
    TForm* MainForm() const { return FMainForm; }

    // Creates a form of class T, stores it in reference, then runs its OnCreate, so that
    // the handler already finds the variable set. The application owns the form.
    template <class T> T* CreateForm(T*& reference);
    // Frees a form before the application ends (tests).
    void DestroyForm(TForm* form);

    // Shows the main form and runs the message loop until it has been closed. While it
    // runs, SIGTERM, SIGHUP and the desktop's request to save at logout end the session
    // of the main form (TForm::EndSession), and the program ends. The program's exit
    // status: 0, or 1 when the session ended and the main form's OnClose raised.
    int Run();
    // What those do.
    void EndSession();
    // Ends the message loop (closing the main form does).
    void Terminate();
    // Handles the events waiting in the queue, queued message boxes included.
    void ProcessMessages();

    // The application-level handler: shows the message in a message box once the event
    // that raised has returned. A widget whose paint raises the same error at every
    // repaint (the box itself makes one) reports it once, until it has painted without
    // error; labels keep that account themselves, by caption and font.
    void ShowException(const Exception& error);

private:
    friend class TQtApplication;

    void AdoptForm(std::unique_ptr<TForm> form);
    void QueueMessage(const AnsiString& message);
    bool FirstPaintError(const QWidget& widget, const AnsiString& message);
    void PaintSucceeded(const QWidget& widget);

    // Declared first: destroyed last, after the forms.
    std::unique_ptr<TQtApplication> FQtApplication;
    AnsiString FHelpFile;
    AnsiString FExeName;
    QString FExeFileName;
    AnsiString FTitle;
    TForm* FMainForm = nullptr;
    std::vector<std::unique_ptr<TForm>> FForms;
    bool FRunning = false;
    const QWidget* FPainting = nullptr;
    bool FPaintFailed = false;
    // The paint error last reported by each widget that has not painted cleanly since.
    std::unordered_map<const QWidget*, AnsiString> FPaintErrors;
};

// The one application object of the program, while it exists.
extern TApplication* Application;


template <typename Fn> void TForm::Protect(Fn&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        CaptureError(std::current_exception());
    }
}

template <class T> T* TApplication::CreateForm(T*& reference)
{
    auto form = std::make_unique<T>();
    reference = form.get();
    AdoptForm(std::move(form));
    reference->DoCreate();
    return reference;
}

} // namespace tessarel
