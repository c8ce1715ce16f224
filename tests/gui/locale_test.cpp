// The window in the user's language: a fresh program started with LANG=zh_CN.UTF-8 gets Qt's
// own dialog texts in Chinese and the C library's texts (strerror) too. This program creates its
// application itself, after setting the environment, so it runs as a program of its own.
#include <gtest/gtest.h>
#include <locale.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <cerrno>
#include <cstring>

#include "gui/qt_translations.h"
#include "gui_test_support.h"
#include "serial/serial_error.h"

namespace zuz::gui {
namespace {

bool HasHanCharacters(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

TEST(UsersLanguage, QtDialogsAndSystemTextsFollowLang) {
    if (QApplication::instance())
        GTEST_SKIP() << "needs a program of its own (the application exists)";
    const locale_t chinese = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", locale_t(0));
    if (!chinese) GTEST_SKIP() << "the locale zh_CN.UTF-8 is not generated here (locale-gen)";
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(translations + QStringLiteral("/qtbase_zh_CN.qm"))) {
        freelocale(chinese);
        GTEST_SKIP() << "Qt's translations are not installed in " << translations.toStdString()
                     << " (Debian package qt6-translations-l10n)";
    }
    // The C library's Chinese text, asked directly; the same as the English one when its
    // translations (libc-l10n) are missing.
    const std::string chineseReason = strerror_l(EIO, chinese);
    freelocale(chinese);

    // As a user whose language is Chinese starts the program.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", "zh_CN.UTF-8", 1);
    test::EnsureApplication();

    EXPECT_TRUE(InstallQtTranslations(*QApplication::instance()));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Cancel | QMessageBox::Save);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_TRUE(HasHanCharacters(dialog.labelText(QFileDialog::FileName)))
        << dialog.labelText(QFileDialog::FileName).toStdString();

    // The application has set the C library's locale from the environment.
    EXPECT_EQ(SerialErrorText(SerialErrorFromErrno(EIO)), chineseReason);
}

}  // namespace
}  // namespace zuz::gui
