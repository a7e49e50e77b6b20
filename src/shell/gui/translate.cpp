/*
 * Translates windows by a numeric Tag stored as a dynamic property on each object: a negative Tag
 * names the text shown as the object's caption and, offset by kHintTextOffset, its tooltip.
 * TranslateForm walks a window and all its descendants and hands each tagged object to the caption
 * setter for its type, with combo boxes treated apart. FillLanguageMenu builds the language
 * chooser, whose actions reuse the Tag as the language's index. Texts come from GetText, so
 * TranslateForm applies whichever language is loaded at the moment it is called.
 */
#include "shell/gui/translate.h"

#include "shell/language.h"
#include "shell/textids.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace {
const char* const kTagProperty = "Tag";

// Splits on any kind of line break: "a\r\nb\nc" gives a, b and c. GetText has already turned each
// "|" into "\r", so a text "Off|On" yields two items.
QStringList linesOf(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(u'\n', u'\r');
    return t.split(u'\r');
}

void setCaption(QObject* object, const QString& text) {
    // Menus are tested before widgets, and buttons, labels, group boxes and line edits before the
    // plain-widget case; a text is set only when it differs, so an unchanged object gets no
    // update.
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        if (menu->title() != text) menu->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        if (action->text() != text) action->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        if (button->text() != text) button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        if (label->text() != text) label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        if (group->title() != text) group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        if (edit->text() != text) edit->setText(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        // A page of a tab control takes its caption from the tab.
        if (auto* tabs = qobject_cast<QTabWidget*>(
                widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr)) {
            int index = tabs->indexOf(widget);
            if (index >= 0 && tabs->tabText(index) != text) tabs->setTabText(index, text);
        } else if (widget->isWindow() && widget->windowTitle() != text) {
            widget->setWindowTitle(text);
        }
    }
}

void setHint(QObject* object, const QString& hint) {
    if (auto* action = qobject_cast<QAction*>(object))
        action->setToolTip(hint);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setToolTip(hint);
}
} // namespace

void SetTag(QObject* object, int tag) {
    object->setProperty(kTagProperty, tag);
}

int Tag(const QObject* object) {
    // An object without the property reads as 0, which TranslateForm leaves alone.
    return object->property(kTagProperty).toInt();
}

void TranslateForm(QWidget* form) {
    if (!form) return;
    const int formTag = Tag(form);
    // A Tag of -12 shows text 12 as the title and text kHintTextOffset + 12 as the tooltip.
    if (formTag < 0) {
        const QString caption = GetText(-formTag);
        if (form->windowTitle() != caption) form->setWindowTitle(caption);
        form->setToolTip(GetText(kHintTextOffset - formTag));
    }
    // findChildren is recursive, so controls inside group boxes, and menus and actions owned by
    // the form, are all reached.
    const QList<QObject*> owned = form->findChildren<QObject*>();
    for (QObject* object : owned) {
        const int tag = Tag(object);
        // Zero and positive Tags are not text numbers, such as the language index FillLanguageMenu
        // stores on its actions.
        if (tag >= 0) continue;
        const QString text = GetText(-tag);
        if (auto* combo = qobject_cast<QComboBox*>(object)) {
            if (combo->isEditable()) {
                // An editable combo keeps the user's text and shows the language text only as a
                // placeholder.
                if (combo->lineEdit()) combo->lineEdit()->setPlaceholderText(text);
            } else {
                const int selected = combo->currentIndex();
                // No selection-change signals fire while the items are rebuilt.
                const QSignalBlocker block(combo);
                combo->clear();
                combo->addItems(linesOf(text));
                // The old selection is kept by position and capped at the last item when the new
                // text has fewer lines; no selection (-1) stays none.
                combo->setCurrentIndex(std::min(selected, combo->count() - 1));
            }
        } else {
            setCaption(object, text);
        }
        // Menus and actions get no tooltip from the text table.
        if (!qobject_cast<QMenu*>(object) && !qobject_cast<QAction*>(object))
            setHint(object, GetText(kHintTextOffset - tag));
    }
}

void FillLanguageMenu(QMenu* menu, const std::function<void(QAction*)>& onClick) {
    const QList<LanguageInfo>& languages = Languages();
    QList<int> order;
    for (int i = 0; i < languages.size(); ++i)
        order << i;
    // Sorted by name ignoring case; the stable sort keeps equal names in the order they were
    // found.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return languages[a].LanguageName.compare(languages[b].LanguageName, Qt::CaseInsensitive) < 0;
    });
    menu->clear();
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int index : order) {
        QAction* action = menu->addAction(languages[index].LanguageName);
        action->setCheckable(true);
        action->setActionGroup(group);
        // The Tag is the index into Languages(), not the position in the menu, so the handler can
        // map the action back to its language.
        SetTag(action, index);
        action->setChecked(index == CurrentLanguageIndex());
        // The lambda holds its own copy of onClick; with a null callback the items do nothing when
        // triggered.
        QObject::connect(action, &QAction::triggered, menu, [action, onClick] {
            if (onClick) onClick(action);
        });
    }
}
