#include "store/LoginPassword.h"
#include "kelvor/KelvorApp.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/MainWindow.h"
#include "kelvor/Startup.h"
#include "kelvor/WorkbenchModule.h"
#include "ui/WorkbenchContext.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "support/TempDatabase.h"
#include "tools/DemoData.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTest>

using namespace kelvor;
using kelvor::test::TempDatabase;

namespace {

// Fills the named boxes of the next form, then presses one of its buttons.
void answerForm(QList<QPair<QString, QString>> fields, const QString& button) {
    Prompt::answerDialog([fields, button](QDialog* dialog) {
        for (const auto& [name, text] : fields) {
            auto* edit = dialog->findChild<QLineEdit*>(name);
            QVERIFY2(edit, qPrintable(name));
            edit->setText(text);
        }
        auto* press = dialog->findChild<QPushButton*>(button);
        QVERIFY2(press, qPrintable(button));
        press->click();
    });
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() {
        QCOMPARE(Prompt::unexpected(), QStringList());
        QCOMPARE(Prompt::pendingAnswers(), 0);
        Prompt::stopScript();
    }
    void missingDatabaseIsCreatedOnlyAfterYes();
    void unreadableDatabaseEndsWithAMessage_data();
    void unreadableDatabaseEndsWithAMessage();
    void loginChecksThePassword();
    void loginPasswordCanBeChanged();
    void deletedLoginPasswordMustBeSetAgain();
    void quittingTheLoginEndsTheProgram();
    void kelvorStartsAndLogsIn();
    void workbenchModuleOpensTheMainWindow();
    void kelvorStartTellsWhatStopsIt_data();
    void kelvorStartTellsWhatStopsIt();
    void loginWindowWaitsForTheDatabase();
    void tabsAreGatedUntilAnInterviewExists();
    void tabsOpenWithAnInterview();
};

void TestStartup::missingDatabaseIsCreatedOnlyAfterYes() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Data.mdb"));

    Prompt::answerQuestion(false);
    QVERIFY(!openWorkbenchDatabase(dir.path()));
    QVERIFY(!QFile::exists(path));

    Prompt::answerQuestion(true);
    answerForm({}, QStringLiteral("quitButton"));  // 放弃退出
    QVERIFY(!openWorkbenchDatabase(dir.path()));
    QVERIFY(!QFile::exists(path));

    Prompt::answerQuestion(true);
    Prompt::answerDialog([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("organisation"))->setText(QStringLiteral("某市人事考试中心"));
        dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw1"));
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("pw2"));
        auto* create = dialog->findChild<QPushButton*>(QStringLiteral("createButton"));
        create->click();  // refused: the two passwords differ
        QVERIFY(Prompt::shownTexts().contains(QStringLiteral("两次输入的登录密码不一致，请重新输入！")));
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("pw1"));
        create->click();
    });
    auto db = openWorkbenchDatabase(dir.path());
    QVERIFY(db);
    QVERIFY(QFile::exists(path));
    QCOMPARE(organisationName(*db), QStringLiteral("某市人事考试中心"));
    QVERIFY(checkLoginPassword(*db, QStringLiteral("pw1")));
}

void TestStartup::unreadableDatabaseEndsWithAMessage_data() {
    QTest::addColumn<bool>("foreignFile");
    QTest::newRow("wrong database password") << false;
    QTest::newRow("not a database") << true;
}

void TestStartup::unreadableDatabaseEndsWithAMessage() {
    QFETCH(bool, foreignFile);
    TempDatabase t;
    t.db.reset();
    if (t.onServer()) {
        // On a server: a database name the server does not have is said as such, with
        // no offer to make tables in it; a wrong login password likewise.
        if (foreignFile) {
            IniFile(QDir(t.folder()).filePath(kSettingsFileName))
                .setValue(QStringLiteral("Database"), QStringLiteral("Name"), QStringLiteral("kelvor_typo"));
            QVERIFY(!openWorkbenchDatabase(t.folder()));
            QCOMPARE(Prompt::shown().size(), 1);
            QCOMPARE(Prompt::shown().first().kind, QStringLiteral("error"));
            QVERIFY2(Prompt::shownTexts().first().contains(QStringLiteral("没有名为“kelvor_typo”的数据库")),
                     qPrintable(Prompt::shownTexts().first()));
            return;
        }
        IniFile(QDir(t.folder()).filePath(kSettingsFileName))
            .setValue(QStringLiteral("Security"), QStringLiteral("ServerPassword"), QStringLiteral("不对的密码"));
        QVERIFY(!openWorkbenchDatabase(t.folder()));
        QCOMPARE(Prompt::shown().size(), 1);
        QVERIFY2(Prompt::shownTexts().first().startsWith(QStringLiteral("打开数据库时错误：数据库服务器拒绝登录")),
                 qPrintable(Prompt::shownTexts().first()));
        QVERIFY(!Prompt::shownTexts().first().contains(QStringLiteral("不对的密码")));
        return;
    }
    if (foreignFile) {
        QFile f(t.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    } else {
        IniFile(QDir(t.folder()).filePath(kSettingsFileName))
            .setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), QStringLiteral("不对的密码"));
    }
    QVERIFY(!openWorkbenchDatabase(t.folder()));
    QCOMPARE(Prompt::shown().size(), 1);
    QCOMPARE(Prompt::shown().first().kind, QStringLiteral("error"));
    QVERIFY(Prompt::shownTexts().first().startsWith(QStringLiteral("打开数据库时错误：数据库密码错误")));
    QVERIFY(!Prompt::shownTexts().first().contains(QStringLiteral("不对的密码")));
}

void TestStartup::loginChecksThePassword() {
    TempDatabase t(QStringLiteral("正确密码"));
    Prompt::answerDialog([](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("用户登录"));
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("organisation"))->text(), QStringLiteral("测试单位"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
        auto* login = dialog->findChild<QPushButton*>(QStringLiteral("loginButton"));
        password->setText(QStringLiteral("错误"));
        login->click();
        QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("登录密码错误，请重新输入！"));
        QVERIFY(password->text().isEmpty());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        password->setText(QStringLiteral("正确密码"));
        login->click();
    });
    QVERIFY(logIn(*t.db));
}

void TestStartup::loginPasswordCanBeChanged() {
    TempDatabase t(QStringLiteral("旧密码"));
    Prompt::answerDialog([](QDialog* login) {
        answerForm({{QStringLiteral("oldPassword"), QStringLiteral("不对")},
                    {QStringLiteral("newPassword"), QStringLiteral("新密码")},
                    {QStringLiteral("confirmPassword"), QStringLiteral("新密码")}},
                   QStringLiteral("cancelButton"));
        login->findChild<QPushButton*>(QStringLiteral("changePasswordButton"))->click();  // cancelled change
        Prompt::answerDialog([](QDialog* change) {
            auto set = [change](const char* name, const QString& text) {
                change->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
            };
            auto* save = change->findChild<QPushButton*>(QStringLiteral("saveButton"));
            set("oldPassword", QStringLiteral("不对"));
            set("newPassword", QStringLiteral("新密码"));
            set("confirmPassword", QStringLiteral("新密码"));
            save->click();
            QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("原登录密码不正确。"));
            set("oldPassword", QStringLiteral("旧密码"));
            save->click();
        });
        login->findChild<QPushButton*>(QStringLiteral("changePasswordButton"))->click();
        QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("登录密码已修改。"));
        login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("新密码"));
        login->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
    });
    QVERIFY(logIn(*t.db));
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("新密码")));
    QVERIFY(!checkLoginPassword(*t.db, QStringLiteral("旧密码")));
}

// With the default database key anyone could delete the stored login
// password; the empty password must not log in then: a new one is set first.
void TestStartup::deletedLoginPasswordMustBeSetAgain() {
    TempDatabase t(QStringLiteral("原密码"));
    t.db->exec(QStringLiteral("delete from 登录密码"));
    QVERIFY(!checkLoginPassword(*t.db, QString()));
    answerForm({{QStringLiteral("password"), QStringLiteral("新的")}, {QStringLiteral("confirmPassword"), QStringLiteral("新的")}},
               QStringLiteral("createButton"));
    answerForm({{QStringLiteral("password"), QStringLiteral("新的")}}, QStringLiteral("loginButton"));
    QVERIFY(logIn(*t.db));
    QCOMPARE(Prompt::shownTexts().first(), QStringLiteral("数据库中没有登录密码（可能已被删除），请先设置新的登录密码。"));
    QCOMPARE(Prompt::shown()[1].text, QStringLiteral("TFormNewLoginPassword"));
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("新的")));
    // Refusing to set one ends the program.
    t.db->exec(QStringLiteral("delete from 登录密码"));
    answerForm({}, QStringLiteral("quitButton"));
    QVERIFY(!logIn(*t.db));
}

void TestStartup::quittingTheLoginEndsTheProgram() {
    TempDatabase t;
    answerForm({{QStringLiteral("password"), QStringLiteral("secret")}}, QStringLiteral("quitButton"));
    QVERIFY(!logIn(*t.db));
}

void TestStartup::kelvorStartsAndLogsIn() {
    TempDatabase t(QStringLiteral("登录口令"));
    demo::addInterview(*t.db, t.clock.now(), QStringLiteral("面试一"), 100, 0);
    t.db.reset();
    answerForm({{QStringLiteral("password"), QStringLiteral("登录口令")}}, QStringLiteral("loginButton"));
    int exitCode = -1;
    auto session = startKelvor(t.folder(), QDir::tempPath(), t.clock, &exitCode);
    QVERIFY(session);
    QCOMPARE(exitCode, 0);
    QCOMPARE(session->window->objectName(), QStringLiteral("TForm1"));
    QCOMPARE(session->window->windowTitle(), QStringLiteral("Kelvor V6.0"));
    QCOMPARE(session->window->pages()->count(), 6);
    QCOMPARE(session->context->interviews.size(), 1);
    QVERIFY(session->context->chooseMode);
    // The first start makes the site's journal key and sheet-signing key; every connection journals under it.
    const QByteArray journalKey = readJournalKey(t.folder());
    QCOMPARE(journalKey.size(), 32);
    QCOMPARE(session->db->journalKey(), journalKey);
    QCOMPARE(session->context->openConnection()->journalKey(), journalKey);
    QCOMPARE(session->context->sheetSigningSeed, readSheetSigningSeed(t.folder()));
    QCOMPARE(session->context->sheetSigningSeed.size(), 32);
    session.reset();
    answerForm({{QStringLiteral("password"), QStringLiteral("登录口令")}}, QStringLiteral("loginButton"));
    auto again = startKelvor(t.folder(), QDir::tempPath(), t.clock, &exitCode);
    QVERIFY(again);
    QCOMPARE(again->db->journalKey(), journalKey);  // kept, never made anew
    again.reset();

    answerForm({}, QStringLiteral("quitButton"));
    QVERIFY(!startKelvor(t.folder(), QDir::tempPath(), t.clock, &exitCode));
    QCOMPARE(exitCode, 0);
}

// The program's second part comes from the module it loads after the login:
// found in the build tree (as in /usr/lib/kelvor when installed), it takes
// the opened database over and runs the main window until it closes; a
// folder without it is said in Chinese.
void TestStartup::workbenchModuleOpensTheMainWindow() {
    QTemporaryDir empty;
    QString error;
    QVERIFY(!findWorkbench({empty.path()}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法载入Kelvor的主窗口模块“kelvor_workbench.so”")), qPrintable(error));

    const RunWorkbench run = findWorkbench(workbenchFolders(), &error);
    QVERIFY2(run, qPrintable(error));
    TempDatabase t;
    demo::addInterview(*t.db, t.clock.now(), QStringLiteral("面试一"), 100, 0);
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&shown] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == QStringLiteral("TForm1")) {
                shown = window->windowTitle();
                window->close();
            }
    });
    watch.start(20);
    QTimer::singleShot(20000, [] { QApplication::exit(2); });  // never hangs the test
    WorkbenchStart start{t.db.release(), test::kTestKey, t.folder(), QDir::tempPath()};
    QCOMPARE(run(&start), 0);
    QCOMPARE(shown, QStringLiteral("Kelvor V6.0"));
    QCOMPARE(start.db, nullptr);  // taken over, and closed with the window
}

// The start opens the database behind the login window: what cannot be
// opened is still told (and the login window gone), and a database without a
// login password still asks for one first.
void TestStartup::kelvorStartTellsWhatStopsIt_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstText");
    QTest::newRow("wrong database password") << QStringLiteral("key") << 1 << QStringLiteral("打开数据库时错误：数据库密码错误");
    QTest::newRow("not a database") << QStringLiteral("file") << 1 << QStringLiteral("打开数据库时错误：数据库密码错误");
    QTest::newRow("login password deleted, none given")
        << QStringLiteral("login") << 0 << QStringLiteral("数据库中没有登录密码（可能已被删除）");
}

void TestStartup::kelvorStartTellsWhatStopsIt() {
    QFETCH(QString, damage);
    QFETCH(int, exitCode);
    QFETCH(QString, firstText);
    TempDatabase t;
    if (damage == QStringLiteral("login")) {
        t.db->exec(QStringLiteral("delete from 登录密码"));
        answerForm({}, QStringLiteral("quitButton"));
    }
    t.db.reset();
    if (t.onServer() && damage == QStringLiteral("file")) QSKIP("a database file's own behaviour");
    if (t.onServer() && damage == QStringLiteral("key")) {
        IniFile(QDir(t.folder()).filePath(kSettingsFileName))
            .setValue(QStringLiteral("Security"), QStringLiteral("ServerPassword"), QStringLiteral("不对的密码"));
        firstText = QStringLiteral("打开数据库时错误：数据库服务器拒绝登录");
    } else if (damage == QStringLiteral("key")) {
        IniFile(QDir(t.folder()).filePath(kSettingsFileName))
            .setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), QStringLiteral("不对的密码"));
    }
    if (damage == QStringLiteral("file")) {
        QFile f(t.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    int code = -1;
    QVERIFY(!startKelvor(t.folder(), QDir::tempPath(), t.clock, &code));
    QCOMPARE(code, exitCode);
    QVERIFY2(Prompt::shownTexts().first().startsWith(firstText), qPrintable(Prompt::shownTexts().first()));
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->windowTitle()));
}

void TestStartup::loginWindowWaitsForTheDatabase() {
    TempDatabase t(QStringLiteral("口令"));
    LoginDialog dialog;
    auto* login = dialog.findChild<QPushButton*>(QStringLiteral("loginButton"));
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
    password->setText(QStringLiteral("口令"));
    QVERIFY(!login->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("changePasswordButton"))->isEnabled());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("quitButton"))->isEnabled());  // 放弃退出 always works
    dialog.setDatabase(*t.db);
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("organisation"))->text(), QStringLiteral("测试单位"));
    QCOMPARE(password->text(), QStringLiteral("口令"));  // what was typed meanwhile stays
    login->click();
    QVERIFY(dialog.confirmed());

    // Enter pressed while the database still opens is not dropped: the
    // login goes ahead once it is open.
    LoginDialog early;
    auto* typed = early.findChild<QLineEdit*>(QStringLiteral("password"));
    typed->setText(QStringLiteral("口令"));
    QTest::keyClick(typed, Qt::Key_Return);
    QVERIFY(!early.confirmed());
    early.setDatabase(*t.db);
    QTRY_VERIFY(early.confirmed());
}

void TestStartup::tabsAreGatedUntilAnInterviewExists() {
    TempDatabase t;
    WorkbenchContext context(*t.db, t.clock, t.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.show();
    QTabWidget* pages = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    QVERIFY(pages);
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i) captions << pages->tabText(i);
    QCOMPARE(captions, (QStringList{QStringLiteral("设定面试结构"), QStringLiteral("录入评委考生"),
                                    QStringLiteral("评分录入界面"), QStringLiteral("成绩显示打印"),
                                    QStringLiteral("数据导入导出"), QStringLiteral("程序使用说明")}));
    QCOMPARE(window.size(), MainWindow::firstSize().boundedTo(window.screen()->availableGeometry().size()));
    for (int tab = 1; tab <= 4; ++tab) {
        Prompt::clearShown();
        pages->setCurrentIndex(tab);
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("请先选择或输入面试的名称和结构内容！")});
    }
    Prompt::clearShown();
    pages->setCurrentIndex(5);
    QCOMPARE(pages->currentIndex(), 5);
    QVERIFY(Prompt::shown().isEmpty());
}

void TestStartup::tabsOpenWithAnInterview() {
    TempDatabase t;
    demo::addInterview(*t.db, t.clock.now().addSecs(-60), QStringLiteral("较早的面试"), 100, 0);
    const QString newest = demo::addInterview(*t.db, t.clock.now(), QStringLiteral("最新的面试"), 60, 40);
    WorkbenchContext context(*t.db, t.clock, t.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.show();
    QCOMPARE(context.currentCode, newest);
    QVERIFY(context.chooseMode);
    QTabWidget* pages = window.pages();
    pages->setCurrentIndex(MainWindow::ScoreEntryPage);
    QCOMPARE(pages->currentIndex(), int(MainWindow::ScoreEntryPage));
    auto* strip = window.findChild<QWidget*>(QStringLiteral("countdownStrip"));
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->x() + strip->width(), window.width() - 12);
    QVERIFY(strip->y() + strip->height() <= 41);  // inside the title strip, clear of the tab captions
    window.resize(1200, 800);
    QCOMPARE(strip->x() + strip->width(), 1200 - 12);
    pages->setCurrentIndex(MainWindow::ResultsPage);
    QVERIFY(!strip->isVisible());
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("displayTypeStrip"))->isVisible());
    QVERIFY(Prompt::shown().isEmpty());

    // Half a second after the window is ready, the manual is on the help tab with its pictures.
    auto* browser = window.findChild<QTextBrowser*>(QStringLiteral("manualView"));
    QTRY_VERIFY(browser->toPlainText().contains(QStringLiteral("Kelvor 面试评分系统使用说明")));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("录分客户端")));
    const QVariant picture =
        browser->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/login.png")));
    QVERIFY(!picture.value<QImage>().isNull() || !picture.value<QPixmap>().isNull());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
