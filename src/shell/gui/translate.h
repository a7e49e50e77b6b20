#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QWidget;
class QAction;

// Windows and controls carry their text number as the dynamic property "Tag"
// (negative: text number minus Tag, hint kHintTextOffset minus Tag).
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);

// Applies the current language's texts to a window and everything it owns.
void TranslateForm(QWidget* form);

// Fills Tools > Language: one radio item per language sorted by name, its
// Tag the language's index, the current one checked.
void FillLanguageMenu(QMenu* menu, const std::function<void(QAction*)>& onClick);
