#include "kelvor/MainWindow.h"
#include "kelvor/workbench/EntryServer.h"
#include "kelvor/workbench/WorkbenchContext.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "prompt/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/PeerServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::kTestKey;

// Kelvor's entry server with an entry client's messages over a real socket.
class TestEntryServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void savedCandidateIsTalliedAndConfirmed();
    void messageThatDoesNotFitGetsNoReply();
    void takenPortUnticksTheSwitch();

private:
    QStringList log() {
        QStringList lines;
        auto* list = window_->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    QString exchange(const QString& text) {
        const int before = int(replies_->count());
        client_->send(text);
        if (!QTest::qWaitFor([&] { return replies_->count() > before; }, 3000)) return QString();
        return replies_->last().at(0).toString();
    }

    std::unique_ptr<InterviewFixture> f_;
    QStringList records_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkClient> client_;
    std::unique_ptr<QSignalSpy> replies_;
};

void TestEntryServer::init() {
    Prompt::startScript();
    f_ = std::make_unique<InterviewFixture>(QVector<int>{40, 60}, 3);
    records_ = f_->candidates(QStringLiteral("综合岗"), 2);
    context_ = std::make_unique<WorkbenchContext>(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context_->links.entryPort = 0;
    const QString path = f_->path();
    context_->openConnection = [path] { return openScoreDatabase(path, kTestKey); };
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->show();
    window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->click();
    QVERIFY(window_->entryServer()->isListening());
    QVERIFY(Prompt::shownTexts().first().contains(QStringLiteral("“Input.ini”文件和“Data.mdb”文件")));
    QVERIFY(QFile::exists(QDir(f_->folder()).filePath(kInputIni)));
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("GroupBox4"))->height(), 120);
    Prompt::clearShown();

    client_ = std::make_unique<LinkClient>(window_->entryServer()->port());
    replies_ = std::make_unique<QSignalSpy>(client_.get(), &LinkClient::received);
    client_->open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(client_->isConnected());
}

void TestEntryServer::cleanup() {
    replies_.reset();
    client_.reset();
    window_.reset();
    context_.reset();
    f_.reset();
    QCOMPARE(Prompt::unexpected(), QStringList());
    Prompt::stopScript();
}

void TestEntryServer::savedCandidateIsTalliedAndConfirmed() {
    const QString payload = f_->code + QStringLiteral(":") + records_[1] + QStringLiteral(":0:0:0;8:7:9;9:8:abc");
    QCOMPARE(exchange(QStringLiteral("start") + payload), QStringLiteral("defen76:83"));
    QCOMPARE(f_->result(records_[1], QStringLiteral("最后得分")).toDouble(), 76.0);

    const QString body = QStringLiteral("名称：测试面试；科目：综合岗；序号：2");
    QCOMPARE(exchange(QStringLiteral("bsure") + body), QStringLiteral("bover09:30:00"));
    client_->send(QStringLiteral("print") + body);
    QTRY_COMPARE(log().size(), 2);
    QCOMPARE(log(), (QStringList{QStringLiteral("打印成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）"),
                                 QStringLiteral("保存成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）")}));
    QVERIFY(Prompt::shown().isEmpty());

    // Switching the server off and on keeps the log.
    auto* box = window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"));
    box->click();
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("GroupBox4"))->height(), 0);
    box->click();
    QCOMPARE(log().size(), 2);
    Prompt::clearShown();
}

void TestEntryServer::messageThatDoesNotFitGetsNoReply() {
    // Two groups for an interview with two structure items: one is missing.
    const QString payload = f_->code + QStringLiteral(":") + records_[0] + QStringLiteral(":0:0:0;8:7:9");
    QCOMPARE(exchange(QStringLiteral("start") + payload), QString());
    QCOMPARE(Prompt::shown().size(), 1);
    QVERIFY(Prompt::shownTexts().first().startsWith(QStringLiteral("保存时错误：收到的成绩与本机面试不符")));
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 考官打分 where 面试总分>0")).toInt(), 0);
    client_->send(QStringLiteral("hello world"));
    QTest::qWait(30);
    QCOMPARE(replies_->count(), 0);
}

void TestEntryServer::takenPortUnticksTheSwitch() {
    test::PeerServer squatter;
    WorkbenchContext context(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context.links.entryPort = squatter.port();
    MainWindow second(context);
    auto* box = second.findChild<QCheckBox*>(QStringLiteral("CheckBox3"));
    box->click();
    QCOMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("无法启动服务器程序，请重试？")});
    QVERIFY(!box->isChecked());
    Prompt::clearShown();
}

QTEST_MAIN(TestEntryServer)
#include "tst_entry_server.moc"
