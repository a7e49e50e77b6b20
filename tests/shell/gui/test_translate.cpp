/*
 * Checks how texts from the current language file reach widgets and the language menu. Each test
 * writes .lng files into the sandbox's program folder, loads settings and calls InitLanguage, then
 * works on plain Qt widgets. TranslateForm reads each widget's tag to find its texts, and
 * FillLanguageMenu builds one checkable action per listed language and passes the triggered action
 * to a callback.
 */
#include "platformsandbox.h"
#include "shell/gui/translate.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "testfiles.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using testsupport::TPlatformSandbox;

class TestTranslate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appliesTextsByTag();
    void languageMenuSortedAndChecked();
};

void TestTranslate::appliesTextsByTag() {
    TPlatformSandbox box;
    LoadSettings();
    testsupport::writeFile(box.folders->program + "/Languages/English.lng",
                           "[Info]\nLanguageName=English\nLanguageID=09\n[Texts]\n"
                           "5000=Window\n5005=Go\n15005=Start the run\n5006=One|Two|Three\n5007=Type here\n");
    QVERIFY(InitLanguage());

    QDialog form;
    // Tags are negative, and the text id used is the number without its sign, so -5000 reads text
    // 5000.
    SetTag(&form, -5000);
    auto* button = new QPushButton(&form);
    SetTag(button, -5005);
    auto* fixed = new QComboBox(&form);
    fixed->addItems({"a", "b", "c"});
    fixed->setCurrentIndex(1);
    SetTag(fixed, -5006);
    auto* free = new QComboBox(&form);
    free->setEditable(true);
    SetTag(free, -5007);
    auto* untouched = new QLabel(QStringLiteral("keep"), &form);

    TranslateForm(&form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Window"));
    QCOMPARE(button->text(), QStringLiteral("Go"));
    // The tooltip comes from the id plus 10000, so 5005 + 10000 = 15005.
    QCOMPARE(button->toolTip(), QStringLiteral("Start the run"));
    QCOMPARE(fixed->count(), 3);
    QCOMPARE(fixed->itemText(2), QStringLiteral("Three"));
    // Text 5006 is split at | into the three items, and the chosen index stays 1.
    QCOMPARE(fixed->currentIndex(), 1);
    // An editable combo box gets its text as the placeholder of its line edit.
    QCOMPARE(free->lineEdit()->placeholderText(), QStringLiteral("Type here"));
    // A widget without a tag keeps its own text.
    QCOMPARE(untouched->text(), QStringLiteral("keep"));
}

void TestTranslate::languageMenuSortedAndChecked() {
    TPlatformSandbox box;
    LoadSettings();
    testsupport::writeFile(box.folders->program + "/Languages/a.lng",
                           "[Info]\nLanguageName=zulu\nLanguageID=09\n[Texts]\n");
    testsupport::writeFile(box.folders->program + "/Languages/b.lng",
                           "[Info]\nLanguageName=Alpha\nLanguageID=07\n[Texts]\n");
    QVERIFY(InitLanguage());
    QMenu menu;
    int clicked = -1;
    FillLanguageMenu(&menu, [&](QAction* a) { clicked = Tag(a); });
    const QList<QAction*> actions = menu.actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("Alpha"));
    // Alpha comes from b.lng, the second file, so its tag of 1 does not follow its first place in
    // the menu.
    QCOMPARE(Tag(actions[0]), 1);
    QVERIFY(actions[1]->isChecked()); // id 9 chosen at start
    actions[0]->trigger();
    // Triggering the action hands it to the callback, which reads the same tag.
    QCOMPARE(clicked, 1);
}

QTEST_MAIN(TestTranslate)
#include "test_translate.moc"
