/*
 * Runs the program's Qt application, owns its forms, and turns errors raised in events into
 * message boxes or, at the end of a session, into standard error output. An event enters through
 * notify; an error that leaves it goes through HandleException to ShowException, which queues a
 * box for after the event. Handlers of a form run inside Protect, and CaptureError picks the
 * destination by the form's state: ending the session, closing, or neither. Run shows the main
 * form and loops until closeEvent calls Terminate or a signal or logout request calls EndSession.
 * A form must have its definition read before Loaded, which records anchors against the designed
 * client size for later resizes.
 */
#include "Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStringList>

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Dialogs.h"
#include "Files.h"
#include "tessarel/controls/Label.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtQuietStart.h"
#include "tessarel/rtl/CodePage.h"

namespace tessarel {

TApplication* Application = nullptr;

namespace {

// Both directions go through UTF-8, with the ANSI code page looked up at the call.
QString ToQString(std::string_view ansi) { return QString::fromStdString(AnsiToUtf8(ansi, AnsiCodePage())); }
AnsiString ToAnsi(const QString& text) { return Utf8ToAnsi(text.toStdString(), AnsiCodePage()); }
// Texts of the platform, written here in UTF-8.
AnsiString Text(std::string_view utf8) { return Utf8ToAnsi(utf8, AnsiCodePage()); }

// Called from setters that Designer code and Qt events reach: nothing may leave them.
void FollowForm(QWidget* form) noexcept
{
    try {
        NotifyParentAttributesChanged(form);
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace

// Every event goes through notify: it is where an error that would leave an event is
// caught, and where the application learns which widget is painting.
class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv, TApplication& owner) : QApplication(argc, argv), FOwner(owner) {}

    // A paint is bracketed so that ShowException, called somewhere below Deliver, can tell which
    // widget raised. Other events need no such account and are delivered directly.
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !receiver->isWidgetType())
            return Deliver(receiver, event);
        // A guarded pointer, because a handler may delete the widget during its own paint;
        // PaintSucceeded is then skipped.
        const QPointer<QWidget> widget = static_cast<QWidget*>(receiver);
        // Paints nest: a paint event can be sent while another is still being handled. The outer
        // widget and its failure flag are kept here and put back below, so a later error is
        // charged to the outer widget again.
        const QWidget* const savedPainting = std::exchange(FOwner.FPainting, widget.data());
        const bool savedFailed = std::exchange(FOwner.FPaintFailed, false);
        const bool result = Deliver(receiver, event);
        if (!FOwner.FPaintFailed && widget)
            FOwner.PaintSucceeded(*widget);
        FOwner.FPainting = savedPainting;
        FOwner.FPaintFailed = savedFailed;
        return result;
    }

private:
    bool Deliver(QObject* receiver, QEvent* event)
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            // Called inside the catch, so ShowException has set FPaintFailed before notify tests
            // it. Returning true then reports the event as handled.
            HandleException(std::current_exception());
            return true;
        }
    }

    TApplication& FOwner;
};


// ---- TApplication ---------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv)
{
    Application = this;
    {
        const TRuntimeDirWarningDropped quiet;
        FQtApplication = std::make_unique<TQtApplication>(argc, argv, *this);
    }
    // The loop ends with the main form, not with the last window.
    FQtApplication->setQuitOnLastWindowClosed(false);
    FExeFileName = QCoreApplication::applicationFilePath();
    FExeName = AnsiFileName(FExeFileName);
    FTitle = ExtractFileName(FExeName);
    // Cuts at the last dot: "a.b.c" becomes "a.b". A dot in first place is kept, since cutting
    // there would leave an empty title.
    if (const auto dot = FTitle.rfind('.'); dot != AnsiString::npos && dot > 0)
        FTitle.resize(dot);
    // The handler captures this, so the destructor has to take it out before anything else goes.
    SetExceptionHandler([this](const Exception& error) { ShowException(error); });
    // Texts are UTF-8 throughout, as Qt takes the locale's character set to be; under
    // another one (the C locale of a bare environment) the window system would get the
    // window's title mangled. The character type alone becomes UTF-8.
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // A file-size limit (ulimit -f, a quota) makes a write fail with EFBIG, as a full disk
    // does, instead of killing the program in the middle of a save.
    ::signal(SIGXFSZ, SIG_IGN);
}

TApplication::~TApplication()
{
    SetExceptionHandler(nullptr);
    // Cleared before the forms are freed, so code running in their destructors gets null from
    // MainForm instead of a dangling pointer.
    FMainForm = nullptr;
    // The forms go first, while everything they report to still exists.
    FForms.clear();
    FPaintErrors.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    // The first form adopted becomes the main form. After DestroyForm has freed that one, the next
    // form adopted takes the place.
    if (FMainForm == nullptr)
        FMainForm = form.get();
    FForms.push_back(std::move(form));
}

void TApplication::DestroyForm(TForm* form)
{
    if (form == FMainForm)
        FMainForm = nullptr;
    // A form that is not in the list is left alone. Erasing invalidates the iterator, hence the
    // return straight after it.
    for (auto it = FForms.begin(); it != FForms.end(); ++it)
        if (it->get() == form) {
            FForms.erase(it);
            return;
        }
}

void TApplication::SetExeName(std::string_view name)
{
    FExeName = AnsiString(name);
    FExeFileName = QString::fromStdString(SystemFileName(name));
}

// Keeps the file system's name exact and derives the ANSI one from it; the other overload goes the
// opposite way, so there a name is limited to what the code page holds.
void TApplication::SetExeName(const QString& name)
{
    FExeFileName = name;
    FExeName = AnsiFileName(name);
}

namespace {

// The signals that end a session reach the message loop through a pipe: a signal
// handler may do nothing but write to it.
int gSignalPipe[2] = {-1, -1};

// The handler can interrupt code between a system call and its look at errno, so errno is put
// back. A failed write is ignored: when the pipe is full, unread bytes already wake the loop.
void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int TApplication::Run()
{
    if (FMainForm == nullptr)
        return 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // The pipe is made once and reused by a later Run. Non-blocking matters at both ends: the
    // handler must not hang on a full pipe, and the read loop below ends when the pipe is empty.
    if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, FQtApplication.get(), [this] {
            char bytes[16];
            // Empties the pipe, so several signals that arrived together end the session once, and
            // the notifier does not fire again for bytes left behind.
            while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
            }
            EndSession();
        });
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed where the system allows it, rather
        // than failing with EINTR in the middle of other work.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    // A direct connection runs OnClose while the session manager is still waiting for the request
    // to return, so the save is done before logout goes on.
    const QMetaObject::Connection commit = QObject::connect(
        FQtApplication.get(), &QGuiApplication::commitDataRequest, FQtApplication.get(),
        [this](QSessionManager&) { EndSession(); }, Qt::DirectConnection);

    FMainForm->show();
    FRunning = true;
    const int status = QApplication::exec();
    FRunning = false;

    // From here no loop would serve a logout request or read the pipe, so the request is
    // disconnected and the two signals get their default action back.
    QObject::disconnect(commit);
    if (notifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
    }
    return status;
}

void TApplication::EndSession()
{
    // A save that failed was written to standard error; the status tells the session
    // (and a script) too.
    const bool closed = FMainForm == nullptr || FMainForm->EndSession();
    // Every loop ends, a modal box's too.
    QCoreApplication::exit(closed ? 0 : 1);
}

// Does nothing outside Run's message loop, as FRunning is set just around exec.
void TApplication::Terminate()
{
    if (FRunning)
        QCoreApplication::quit();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The queued call copies the message and opens the box from the event loop, so no box runs its own
// loop inside the paint or handler that raised.
void TApplication::QueueMessage(const AnsiString& message)
{
    QMetaObject::invokeMethod(
        FQtApplication.get(), [message] { MessageBoxChoice(TMsgDlgType::mtError, message, {"OK"}, 0); },
        Qt::QueuedConnection);
}

void TApplication::ShowException(const Exception& error)
{
    // The flag is set for a repeated error too. Otherwise notify would take the paint as a success
    // and erase the record, and the next repaint would report the same message again.
    if (FPainting != nullptr) {
        FPaintFailed = true;
        if (!FirstPaintError(*FPainting, error.Message()))
            return;
    }
    QueueMessage(error.Message());
}

// Tells whether to report the error. For one widget whose paints raise "A", "A", "B" the answers
// are true, false, true; a clean paint in between makes the next "A" count as new.
bool TApplication::FirstPaintError(const QWidget& widget, const AnsiString& message)
{
    if (qobject_cast<const TCustomLabel*>(&widget) != nullptr)
        return true;
    const auto it = FPaintErrors.find(&widget);
    if (it == FPaintErrors.end()) {
        // Drops the record with the widget, so that another widget later created at the same
        // address does not inherit its message. The pointer serves just as a key here and is not
        // dereferenced.
        QObject::connect(&widget, &QObject::destroyed, FQtApplication.get(),
                         [this, key = &widget] { FPaintErrors.erase(key); });
        FPaintErrors.emplace(&widget, message);
        return true;
    }
    if (it->second == message)
        return false;
    it->second = message;
    return true;
}

void TApplication::PaintSucceeded(const QWidget& widget)
{
    // Runs after every clean paint, so the usual case of no recorded errors skips the lookup.
    if (!FPaintErrors.empty())
        FPaintErrors.erase(&widget);
}

// ---- TForm ----------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : QMainWindow(parent), FFont(std::make_unique<TFont>())
{
    FFont->OnChange = [this] { FontChanged(); };
}

TForm::~TForm()
{
    // The font outlives this destructor's body; without its hook it can no longer call into a form
    // that is partly destroyed.
    FFont->OnChange = nullptr;
    if (FModalLoop != nullptr)
        FModalLoop->quit();
}

AnsiString TForm::Caption() const { return ToAnsi(windowTitle()); }
void TForm::SetCaption(std::string_view caption) { setWindowTitle(ToQString(caption)); }

// Before Loaded, or once the client widget has been destroyed, this falls back to the central
// widget, which may be null.
QWidget* TForm::ClientWidget() { return FClient ? FClient.data() : centralWidget(); }

void TForm::SetColor(TColor color)
{
    // Before Loaded a new colour is just stored for the client, and Loaded applies it.
    if (color == FColor)
        return;
    FColor = color;
    ApplyClientColor();
    FollowForm(this);
}

void TForm::ApplyClientColor()
{
    if (!FClient)
        return;
    QPalette palette = FClient->palette();
    palette.setColor(QPalette::Window, ToQColor(FColor));
    FClient->setPalette(palette);
    // A child widget does not fill its background by default. Qt paints this fill before sending
    // the paint event, so what OnPaint draws lies on top of the colour.
    FClient->setAutoFillBackground(true);
}

void TForm::FontChanged()
{
    // The windowed controls (buttons, edits) take the form's font as Qt's own.
    if (FClient)
        FClient->setFont(ToQFont(*FFont));
    FollowForm(this);
}

int TForm::ClientWidth() const { return FClient ? FClient->width() : FDesignedClientWidth; }
int TForm::ClientHeight() const { return FClient ? FClient->height() : FDesignedClientHeight; }

// Also brings the height back to the designed one. What the window has beyond its client, such as
// a menu bar, is kept: window 430, client 400 and designed height 300 give a window height of 330.
void TForm::SetClientWidth(int width)
{
    FDesignedClientWidth = width;
    if (FClient)
        resize(width, height() - FClient->height() + FDesignedClientHeight);
}

// The parameter hides the height() method, hence the qualified call to it in the resize.
void TForm::SetClientHeight(int height)
{
    FDesignedClientHeight = height;
    if (FClient)
        resize(width() - FClient->width() + FDesignedClientWidth, QMainWindow::height() - FClient->height() + height);
}

// The order matters: the window gets its designed size and its layout first, then margins are
// measured, then the windowless controls are loaded, and the anchors are applied last.
void TForm::Loaded()
{
    FClient = centralWidget();
    if (!FClient) {
        auto* client = new QWidget(this);
        setCentralWidget(client);
        FClient = client;
    }
    // Brings the client's paint and resize events to eventFilter, which OnPaint and the anchors
    // depend on.
    FClient->installEventFilter(this);
    FClient->setFont(ToQFont(*FFont));
    ApplyClientColor();

    if (FDesignedClientWidth <= 0)
        FDesignedClientWidth = FClient->width();
    if (FDesignedClientHeight <= 0)
        FDesignedClientHeight = FClient->height();
    // The size hint is used because the menu bar may not have been laid out yet. A client of 300
    // with a menu of 22 needs a window of 322.
    const int menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
    resize(FDesignedClientWidth, FDesignedClientHeight + menuHeight);
    if (layout() != nullptr)
        layout()->activate();

    const auto children = FClient->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const QVariant anchors = child->property("anchors");
        if (!anchors.isValid())
            continue;
        const QStringList names = anchors.toString().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const auto has = [&names](const char* name) { return names.contains(QLatin1String(name)); };
        const QRect r = child->geometry();
        // QRect::right() is the last pixel inside, hence the - 1: in a client 400 wide, a child at
        // 300 with width 80 has right() 379 and a margin of 20.
        FAnchored.push_back({child, has("akLeft"), has("akTop"), has("akRight"), has("akBottom"),
                             FDesignedClientWidth - r.right() - 1, FDesignedClientHeight - r.bottom() - 1, r.width(),
                             r.height()});
    }
    // A control that fails to load is reported, and the form still finishes loading.
    try {
        LoadDesignedControls(FClient);
    } catch (...) {
        HandleException(std::current_exception());
    }
    ApplyAnchors();
}

// Anchored to both opposite edges, a control stretches; to the far edge alone, it moves; otherwise
// it stays. With left 300, width 80 and right margin 20, a client growing from 400 to 500 gives
// width 180 with both anchors, or left 400 with akRight alone.
void TForm::ApplyAnchors()
{
    if (!FClient)
        return;
    const int cw = FClient->width();
    const int ch = FClient->height();
    for (const TAnchored& a : FAnchored) {
        // The control has been destroyed since Loaded recorded it.
        if (!a.Widget)
            continue;
        QRect r = a.Widget->geometry();
        if (a.Right && a.Left)
            r.setWidth(cw - a.RightMargin - r.left());
        else if (a.Right)
            r.moveLeft(cw - a.RightMargin - a.Width);
        if (a.Bottom && a.Top)
            r.setHeight(ch - a.BottomMargin - r.top());
        else if (a.Bottom)
            r.moveTop(ch - a.BottomMargin - a.Height);
        if (auto* control = qobject_cast<TGraphicControl*>(a.Widget.data()))
            control->SetBounds(r.left(), r.top(), r.width(), r.height());
        else if (r != a.Widget->geometry())
            a.Widget->setGeometry(r);
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    // The event goes on to the client afterwards, so OnPaint draws first. The filter runs within
    // notify's delivery to the client, so an error in OnPaint is recorded against the client
    // widget.
    if (watched == FClient) {
        if (event->type() == QEvent::Paint)
            Protect([this] { emit OnPaint(); });
        else if (event->type() == QEvent::Resize)
            ApplyAnchors();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm::DoCreate()
{
    if (FCreated)
        return;
    // Set before the handler runs: a nested call does not start OnCreate again, and an OnCreate
    // that raised is not repeated.
    FCreated = true;
    Protect([this] { emit OnCreate(); });
}

void TForm::CaptureError(std::exception_ptr error) noexcept
{
    if (FEndingSession) {
        // Set before the text is built, so the failure counts even if writing it fails. This
        // method is noexcept, so an exception from the formatting must be swallowed here or it
        // would end the program.
        FEndSessionFailed = true;
        try {
            const std::string text = AnsiToUtf8(ExceptionMessage(error), AnsiCodePage());
            const AnsiString title = Application != nullptr ? Application->Title() : AnsiString();
            std::fprintf(stderr, "%s: %s\n", AnsiToUtf8(title, AnsiCodePage()).c_str(), text.c_str());
            std::fflush(stderr);
        } catch (...) {
        }
        return;
    }
    if (FClosing) {
        // The first error is kept as the one to show. Errors of other protected handlers that run
        // while OnClose is active, such as OnPaint under a box it opened, land here too.
        if (!FCloseError)
            FCloseError = error;
        return;
    }
    HandleException(error);
}

// Asks OnClose for an action unless the handler is to be skipped, then acts on it. caHide, the
// default, and caFree take the same accepting path.
void TForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caHide;
    if (FSkipCloseHandler) {
        FSkipCloseHandler = false;
    } else {
        FClosing = true;
        FCloseError = nullptr;
        Protect([this, &action] { emit OnClose(action); });
        FClosing = false;
        if (FCloseError) {
            // A failing close handler keeps the form open; the box that tells why also
            // offers the way out, once the close event is over.
            event->ignore();
            // The error moves into the queued call, leaving FCloseError empty. With the form as
            // context, Qt drops the call if the form is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, error = std::exchange(FCloseError, nullptr)] { CloseFailed(error); },
                Qt::QueuedConnection);
            return;
        }
    }
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    if (action == TCloseAction::caMinimize) {
        event->ignore();
        showMinimized();
        return;
    }
    event->accept();
    if (FModalLoop != nullptr) {
        // SetModalResult stores its value before closing, so mrOk survives; a close that set no
        // result becomes mrCancel.
        if (FModalResult == mrNone)
            FModalResult = mrCancel;
        FModalLoop->quit();
    }
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::CloseFailed(std::exception_ptr error)
{
    const std::size_t choice = MessageBoxChoice(TMsgDlgType::mtError, ExceptionMessage(error),
                                                {Text("Не закрывать"), Text("Закрыть без сохранения")}, 0);
    // Choices count from 0, so 1 is the second button, which closes without saving; any other
    // answer leaves the form open.
    if (choice == 1)
        CloseWithoutHandler();
}

bool TForm::EndSession()
{
    // OnClose is already running further up the stack, for instance when SIGTERM arrives while its
    // box is open; it must not be entered twice.
    if (FEndingSession || FClosing)
        return true;
    FEndingSession = true;
    FEndSessionFailed = false;
    TCloseAction action = TCloseAction::caHide;
    Protect([this, &action] { emit OnClose(action); });
    FEndingSession = false;
    // Hides instead of closing, because a close event would run OnClose a second time. The action
    // the handler chose is not looked at.
    hide();
    return !FEndSessionFailed;
}

void TForm::CloseWithoutHandler()
{
    FSkipCloseHandler = true;
    close();
    // closeEvent normally uses up the flag. Qt may return from close() without sending the event,
    // and the flag must not then silence the handler of a later close.
    FSkipCloseHandler = false;
}

void TForm::showEvent(QShowEvent* event)
{
    // Centres on the first show alone, so a form shown again stays where the user moved it. move()
    // places the frame, so the frame's rectangle is centred, in the screen area free of panels.
    if (!FShownOnce) {
        FShownOnce = true;
        if (FPosition != TPosition::poDesigned) {
            if (const QScreen* screen = this->screen()) {
                QRect frame = frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                move(frame.topLeft());
            }
        }
    }
    QMainWindow::showEvent(event);
}

TModalResult TForm::ShowModal()
{
    FModalResult = mrNone;
    // Set while the form is still hidden, since Qt applies a change of modality when the window is
    // next shown.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    FModalLoop = &loop;
    // A handler run by show() may have closed the form already; the loop would then wait for a
    // close that has been and gone.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    // The loop can also end without a close, as when EndSession exits the application; the form is
    // then still visible.
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TForm::SetModalResult(TModalResult result)
{
    FModalResult = result;
    // Goes through close(), so OnClose runs and may still keep the form open. Outside ShowModal
    // the result is just stored.
    if (result != mrNone && FModalLoop != nullptr)
        close();
}

// ---- Properties read from form definitions ------------------------------------------

QString TForm::FontNameProperty() const { return ToQString(FFont->Name()); }
void TForm::SetFontNameProperty(const QString& value) { FFont->SetName(ToAnsi(value)); }

QString TForm::PositionProperty() const
{
    switch (FPosition) {
    case TPosition::poDesktopCenter:
        return QStringLiteral("poDesktopCenter");
    case TPosition::poScreenCenter:
        return QStringLiteral("poScreenCenter");
    case TPosition::poDesigned:
        break;
    }
    return QStringLiteral("poDesigned");
}

// Unknown text falls back to poDesigned, which leaves the form where it was placed.
void TForm::SetPositionProperty(const QString& value)
{
    if (value == QLatin1String("poDesktopCenter"))
        FPosition = TPosition::poDesktopCenter;
    else if (value == QLatin1String("poScreenCenter"))
        FPosition = TPosition::poScreenCenter;
    else
        FPosition = TPosition::poDesigned;
}

} // namespace tessarel
