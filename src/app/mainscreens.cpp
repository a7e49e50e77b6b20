/*
 * Takes PNG pictures of the program's windows when ORPA_SCREENSHOT_DIR names a folder.
 * StartScreenshotsIfAsked creates a TScreenshots owned by the main window, which chains
 * single-shot timers: the main window, then the options dialog, then run(), which clicks "Show
 * changes" and then the sync button. An application-wide event filter meanwhile notices each other
 * top-level window that shows, saves it after a delay and closes dialogs and message boxes so the
 * run goes on unattended. If no conflict preview appeared, one is built from sample items; a
 * two-minute timer ends the program with exit code 3 whatever happens.
 */
#include "app/mainscreens.h"

#include "app/gui/mainform.h"
#include "model/orpaitem.h"
#include "shell/gui/optionsdlg.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "sync/gui/synchrform.h"
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

// Stand-in items for the conflict preview when the run found no conflict
// of its own: the window is photographed with a few sample rows.
class TSampleItem : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    // FullText returns this; setShort fills the short subject.
    QString Full;
    void setShort(const QString& text) { FSubject = text; }
    QString FullText() override { return Full; }
    // Loading and storing do nothing, so the sample items never reach a database.
    void LoadFromSQL(TSQL*) override {}
    void Store() override {}
};

class TSampleList : public TORPAItemList {
public:
    TSampleList() : TORPAItemList(nullptr, TItemType::itContact) {}
    void Load(const QString&) override {}
    TSampleItem* add(const QString& text, TDateTime changed) {
        // AddNewItem builds its item through CreateItem, which makes a TSampleItem, so the
        // static_cast holds.
        auto* item = static_cast<TSampleItem*>(AddNewItem());
        item->setShort(text);
        item->Full = text;
        item->setLastChanged(changed);
        return item;
    }

protected:
    TORPAItem* CreateItem() override { return new TSampleItem(this); }
};

class TScreenshots : public QObject {
public:
    TScreenshots(TMainForm& form, TOptionsDialog& options, const QString& folder)
        : QObject(&form), FForm(form), FOptions(options), FFolder(folder) {}

    void start() {
        // A filter on the application sees the Show event of every window, including those opened
        // inside the button clicks.
        qApp->installEventFilter(this);
        // Whatever happens, the program does not stay up forever.
        QTimer::singleShot(120000, qApp, [] { QApplication::exit(3); });
        // The delays give each window time to lay out and paint before grab: 800 ms for the main
        // window, 400 ms for the options, 200 ms after closing them.
        QTimer::singleShot(800, this, [this] {
            save(&FForm, "main");
            FOptions.show();
            QTimer::singleShot(400, this, [this] {
                save(&FOptions, "options");
                FOptions.reject();
                QTimer::singleShot(200, this, [this] { run(); });
            });
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every path returns false, so events are only watched, never swallowed.
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget == &FForm || widget == &FOptions) return false;
        // The QPointer turns null if the window is deleted before a timer fires; the lambdas check
        // it.
        QPointer<QWidget> window(widget);
        const QByteArray kind = widget->metaObject()->className();
        if (kind == "TChangesForm") {
            QTimer::singleShot(500, this, [this, window] {
                if (!window) return;
                save(window, "changes");
                if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
            });
        } else if (kind == "TSynchrForm") {
            QTimer::singleShot(500, this, [this, window] {
                if (!window) return;
                save(window, "preview");
                FPreviewSeen = true;
                if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
            });
        } else if (qobject_cast<QMessageBox*>(widget)) {
            QTimer::singleShot(400, this, [this, window] {
                if (auto* box = qobject_cast<QMessageBox*>(window.data())) {
                    // The first box is saved as "message"; each later one overwrites
                    // "message-more".
                    save(box, FMessages++ == 0 ? "message" : "message-more");
                    // The default button answers the box as Enter would; a box without one is
                    // rejected.
                    if (box->defaultButton())
                        box->defaultButton()->click();
                    else
                        box->reject();
                }
            });
        } else if (kind == "TThreadsStatForm" && !FProgressSeen && !FLookingAhead) {
            // The progress window of the run: a short run closes it
            // quickly, so it is photographed again and again while it is
            // up, and the last picture (with the most text) stays.
            FProgressSeen = true;
            // Every 40 ms the picture is overwritten; the timer deletes itself once the window is
            // gone or hidden.
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, window, timer] {
                if (!window || !window->isVisible()) {
                    timer->deleteLater();
                    return;
                }
                save(window, "progress");
            });
            timer->start(40);
        }
        return false;
    }

private:
    void run() {
        // "Show changes" first, while the sample data still has everything
        // to carry over; its own progress window is not the run's.
        FLookingAhead = true;
        // FLookingAhead is true only while this click runs, so a progress window shown during it
        // is skipped.
        FForm.ShowChangesBtn->click();
        FLookingAhead = false;
        FForm.SyncBtn->click();
        // The main window again, its status area now showing the run.
        QApplication::processEvents();
        save(&FForm, "status");
        if (!FPreviewSeen) samplePreview();
        QApplication::exit(0);
    }

    void samplePreview() {
        TSampleList list;
        TSyncItemsList conflicts;
        const TDateTime base = EncodeDateTime(2024, 5, 3, 10, 0, 0);
        const struct {
            const char* orpa;
            const char* outlook;
            double minutes;
        } samples[] = {{"Berger, Anna", "Anna Berger", 30},
                       {"Carter, Ben", "Ben Carter", -90},
                       {"Dubois, Clara", "Clara Dubois", 5}};
        for (const auto& sample : samples) {
            TSyncItems* record = conflicts.Add();
            record->Item1 = list.add(QString::fromUtf8(sample.orpa), base);
            record->Title2 = QString::fromUtf8(sample.outlook);
            record->Text2 = record->Title2;
            // Dividing by 24*60 turns minutes into the day units of the value: 30 minutes adds
            // about 0.0208, -90 sets Outlook's change earlier.
            record->LastChanged2 = base + sample.minutes / (24.0 * 60.0);
            record->idOutlRecord = QStringLiteral("0000000012345678");
            // Set last, once the record's other fields are filled in for DefaultDirection to read.
            record->Direction = DefaultDirection(*record);
        }
        TSynchrForm preview(&FForm);
        preview.Prepare(conflicts, GetText(txConflictColumns), GetText(txConflictsExplained));
        preview.show();
        // Paints the preview so grab has content before it is closed.
        QApplication::processEvents();
        save(&preview, "preview");
        preview.reject();
    }

    void save(QWidget* window, const char* name) {
        const QString path = QDir(FFolder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // A failed save is only reported on stderr; the sequence goes on.
        if (!window->grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }

    TMainForm& FForm;
    TOptionsDialog& FOptions;
    QString FFolder;
    bool FPreviewSeen = false;
    bool FProgressSeen = false;
    bool FLookingAhead = false; // the dry run of "Show changes" is under way
    int FMessages = 0;
};

} // namespace

void StartScreenshotsIfAsked(TMainForm& form, TOptionsDialog& options) {
    const QString folder = qEnvironmentVariable("ORPA_SCREENSHOT_DIR");
    // Unset or empty variable: no object, no filter, no timers.
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    (new TScreenshots(form, options, folder))->start();
}
