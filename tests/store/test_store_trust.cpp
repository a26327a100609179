// Writes that must not lose or mix data: changes applied inside a transaction that then fails,
// rows changed by someone else since they were read, first starts that were cut short,
// read-only and full disks, and the messages the engine's failures turn into.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

#include <limits>
#include <memory>

#include "store/DataQuery.h"
#include "store/Database.h"
#include "store/SqlDialect.h"
#include "support/ServerConnectionForTest.h"
#include "support/TestDatabase.h"
#include "support/TinyFilesystem.h"

using namespace kvt;

namespace {

/// A second connection to the same database, as another program (or workstation) holds it.
class OtherConnection {
public:
    explicit OtherConnection(const QString& location) {
        if (test::OnServer()) {
            m_server = std::make_unique<test::ServerConnectionForTest>(location);
            return;
        }
        sqlite3_open_v2(location.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~OtherConnection() { sqlite3_close_v2(m_db); }
    /// Runs a statement as the program would send it; gives the engine's message, empty on success.
    QString exec(const char* sql) {
        if (m_server) {
            const QString m = m_server->exec(TranslateToPostgres(QString::fromUtf8(sql)));
            // "ERROR:  text" as the server gives it, without the prefix
            return m.startsWith(QStringLiteral("ERROR:")) ? m.mid(6).trimmed() : m;
        }
        char* err = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
        const QString m = rc == SQLITE_OK ? QString() : QString::fromUtf8(err ? err : sqlite3_errmsg(m_db));
        sqlite3_free(err);
        return m;
    }

private:
    sqlite3* m_db = nullptr;
    std::unique_ptr<test::ServerConnectionForTest> m_server;
};

/// The text a trigger refusing every change of the counter is made with, and dropped again.
const char* refuseTrigger() {
    return test::OnServer() ? "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$; "
                              "CREATE TRIGGER refuse BEFORE UPDATE ON 系统设置 FOR EACH ROW EXECUTE FUNCTION refuse()"
                            : "CREATE TRIGGER refuse BEFORE UPDATE ON 系统设置 BEGIN "
                              "SELECT RAISE(ABORT, 'refused by the test'); END";
}
const char* dropRefuseTrigger() {
    return test::OnServer() ? "DROP TRIGGER refuse ON 系统设置" : "DROP TRIGGER refuse";
}

/// Skips a case about the file itself when the suite runs on a server.
#define FILE_ONLY()                                                                                                    \
    if (test::OnServer())                                                                                              \
    QSKIP("about the database file itself")

int rows(const QString& sql) {
    DataQuery q;
    q.SetSql(sql);
    q.Open();
    return q.RowCount();
}

QString text(const QString& sql) {
    DataQuery q;
    q.SetSql(sql);
    q.Open();
    return q.RowCount() ? q.FieldAt(0).asString() : QStringLiteral("<none>");
}

/// 门框备注 of bill 5's lines, in the order of 门框ID: what the file holds.
QStringList storedRemarks() {
    DataQuery q;
    q.SetSql(QStringLiteral("select * from 单据明细 where 单据ID=5 order by 门框ID"));
    q.Open();
    QStringList out;
    for (int r = 1; r <= q.RowCount(); ++r)
        out << q.TextAt(r, q.FieldIndex(QStringLiteral("门框备注")));
    return out;
}

QStringList heldRemarks(DataQuery& q) {
    QStringList out;
    for (int r = 1; r <= q.RowCount(); ++r)
        out << q.TextAt(r, q.FieldIndex(QStringLiteral("门框备注")));
    return out;
}

void seedBill5() {
    Database::Exec(QStringLiteral("insert into 历史单据 values (5,1,\"北街\",#2024-03-01#,2,\"老王\")"));
    for (const char* remark : {"一", "二", "三"})
        Database::Exec(QStringLiteral("insert into 单据明细 (单据ID,商品ID,门框备注,玻璃款式) values (5,1,\"%1\",NULL)")
                           .arg(QString::fromUtf8(remark)));
}

/// A tiny filesystem of its own holding a database with bill 5, open; none where it cannot be mounted.
std::unique_ptr<test::TinyFilesystem> tinyDiskWithBill5(const char* size) {
    Database::Close();
    auto fs = std::make_unique<test::TinyFilesystem>(size);
    if (!fs->mounted())
        return nullptr;
    Database::Open(fs->path(QStringLiteral("kvt.db")));
    seedBill5();
    return fs;
}

/// The line query of bill 5 with a line changed, one deleted and one added, not yet applied.
void editBill5(DataQuery& q) {
    q.SetSql(QStringLiteral("select * from 单据明细 where 单据ID=5 order by 门框ID"));
    q.Open();
    q.MoveToRow(1);
    q.EditRow();
    q.Field(QStringLiteral("门框备注")).setString(QStringLiteral("一改"));
    q.MoveToRow(2);
    q.DeleteRow();
    q.AppendRow();
    q.Field(QStringLiteral("单据ID")).setString(QStringLiteral("5"));
    q.Field(QStringLiteral("门框备注")).setString(QStringLiteral("新"));
    q.PostRow();
}

} // namespace

class TestStoreTrust : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;
    QString m_file; // the case's file, or what its schema on the server is named after
    QString m_path; // where its database is: the file, or that schema

private slots:
    void init() {
        m_file = m_dir.filePath(QStringLiteral("t%1.db").arg(++m_n));
        m_path = test::FreshDatabaseFor(m_file);
        Database::Open(m_path);
        seedBill5();
    }
    void cleanup() {
        Database::SetBusyTimeout(10000);
        Database::Close();
    }

    // A save whose transaction fails after the lines were applied must leave them pending,
    // so that the retry writes all of them: the failure is a trigger raising on the last
    // statement of the save, or another program holding the lock at the commit.
    void rolledBackApplyStaysPending_data() {
        QTest::addColumn<bool>("nested");
        QTest::newRow("applied in the save") << true;
        QTest::newRow("applied in a savepoint of the save") << false;
    }
    void rolledBackApplyStaysPending() {
        QFETCH(bool, nested);
        OtherConnection other(m_path);
        QCOMPARE(other.exec(refuseTrigger()), QString());
        DataQuery lines;
        editBill5(lines);
        QVERIFY(lines.HasPendingChanges());
        QString message;
        try {
            TransactionScope tx;
            if (nested) {
                lines.ApplyUpdates();
            } else {
                TransactionScope inner; // a released savepoint stands or falls with the outer scope
                lines.ApplyUpdates();
                inner.Commit();
            }
            QVERIFY(!lines.HasPendingChanges());
            Database::Exec(QStringLiteral("update 系统设置 set 值=值+1"));
            tx.Commit();
        } catch (const StoreError& e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("数据库拒绝了这次修改，本次修改没有保存。(refused by the test)"));
        QCOMPARE(storedRemarks(), (QStringList{"一", "二", "三"}));
        QVERIFY(lines.HasPendingChanges());
        QCOMPARE(lines.StateOf(1), RowState::Modified);
        QCOMPARE(lines.StateOf(3), RowState::Inserted);
        QVERIFY(lines.Field(QStringLiteral("门框ID")).isNull()); // its key is given again on the retry

        QCOMPARE(other.exec(dropRefuseTrigger()), QString());
        lines.ApplyUpdates();
        QCOMPARE(storedRemarks(), heldRemarks(lines));
        QCOMPARE(storedRemarks(), (QStringList{"一改", "三", "新"}));
        QVERIFY(!lines.HasPendingChanges());
    }

    // The lock of another writer at the start of a save: a Chinese message with the engine's
    // text in brackets; nothing written, everything still pending.
    void busyMessage() {
        OtherConnection other(m_path);
        // On a server the lock is the lines' own; a file's writer holds the whole file.
        QCOMPARE(other.exec(test::OnServer() ? "BEGIN; UPDATE 单据明细 SET 见光宽=见光宽 WHERE 单据ID=5"
                                             : "BEGIN IMMEDIATE; UPDATE 系统设置 SET 值=值"),
                 QString());
        Database::SetBusyTimeout(50);
        DataQuery lines;
        editBill5(lines);
        try {
            lines.ApplyUpdates();
            QFAIL("saved under another writer's lock");
        } catch (const StoreError& e) {
            QCOMPARE(e.kind(), StoreError::Kind::Busy);
            QCOMPARE(e.message(), test::OnServer()
                                      ? QStringLiteral("数据库正被其他程序使用，本次修改没有保存。"
                                                       "(canceling statement due to lock timeout)")
                                      : QStringLiteral("数据库正被其他程序使用，本次修改没有保存。(database is locked)"));
        }
        QVERIFY(lines.HasPendingChanges());
        other.exec("COMMIT");
        lines.ApplyUpdates();
        QCOMPARE(storedRemarks(), (QStringList{"一改", "三", "新"}));
    }

    // Each change and delete checks the row as it was read; what another workstation did to it
    // meanwhile refuses the whole batch.
    void changedMeanwhileIsRefused_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("refused");
        QTest::newRow("remark of the changed line")
            << "update 单据明细 set 门框备注='别人' where 门框备注='一'" << true;
        QTest::newRow("NULL style set") << "update 单据明细 set 玻璃款式='花' where 门框备注='一'" << true;
        QTest::newRow("changed line deleted") << "delete from 单据明细 where 门框备注='一'" << true;
        QTest::newRow("deleted line changed") << "update 单据明细 set 见光宽=1 where 门框备注='二'" << true;
        QTest::newRow("deleted line gone") << "delete from 单据明细 where 门框备注='二'" << true;
        QTest::newRow("same value written") << "update 单据明细 set 门框备注='一' where 门框备注='一'" << false;
        QTest::newRow("another bill") << "insert into 单据明细 (单据ID,门框备注) values (6,'别的')" << false;
    }
    void changedMeanwhileIsRefused() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, refused);
        DataQuery lines;
        editBill5(lines);
        OtherConnection other(m_path);
        QCOMPARE(other.exec(meanwhile.toUtf8().constData()), QString());
        QStringList before = storedRemarks();
        try {
            lines.ApplyUpdates();
            QVERIFY2(!refused, "a change over someone else's was written");
            QCOMPARE(storedRemarks(), (QStringList{"一改", "三", "新"}));
        } catch (const StoreError& e) {
            QVERIFY2(refused, qPrintable(e.message()));
            QCOMPARE(e.kind(), StoreError::Kind::Conflict);
            QCOMPARE(e.message(), QStringLiteral("数据已被其他用户修改，本次修改没有保存。"));
            QCOMPARE(storedRemarks(), before); // nothing of the batch, not even the insert
            QVERIFY(lines.HasPendingChanges());
        }
    }

    // A key of a row read from the table stays as it was; a new row may be given one.
    void keysOfSavedRows() {
        DataQuery clients;
        clients.SetSql(QStringLiteral("select * from 客户信息"));
        Database::Exec(QStringLiteral("insert into 客户信息 (客户名) values (\"甲\")"));
        clients.Open();
        try {
            clients.Field(QStringLiteral("客户ID")).setString(QStringLiteral("99"));
            QFAIL("a saved key was changed");
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), QStringLiteral("“客户ID”是已保存记录的编号，不能修改。"));
        }
        clients.Field(QStringLiteral("客户ID")).setString(clients.Field(QStringLiteral("客户ID")).asString());
        QVERIFY(clients.IsKeyColumn(0));
        QVERIFY(!clients.IsKeyColumn(1));
        clients.AppendRow();
        clients.Field(QStringLiteral("客户ID")).setString(QStringLiteral("40"));
        clients.ApplyUpdates();
        QCOMPARE(rows(QStringLiteral("select * from 客户信息 where 客户ID=40")), 1);
    }

    // A unique key already used: the field and the value are named, nothing is written.
    void uniqueKeyMessage() {
        DataQuery bills;
        bills.SetSql(QStringLiteral("select * from 历史单据 where 单据ID=6"));
        bills.Open();
        bills.AppendRow();
        bills.Field(QStringLiteral("单据ID")).setString(QStringLiteral("5"));
        bills.Field(QStringLiteral("客户地址")).setString(QStringLiteral("重复"));
        try {
            bills.ApplyUpdates();
            QFAIL("a second bill 5 was written");
        } catch (const StoreError& e) {
            QCOMPARE(e.kind(), StoreError::Kind::Constraint);
            QCOMPARE(e.message(),
                     QStringLiteral("字段“单据ID”的值“5”已被另一条记录使用，本次修改没有保存。(%1)")
                         .arg(test::OnServer() ? QStringLiteral("duplicate key value violates unique constraint "
                                                                "\"历史单据_pkey\"")
                                               : QStringLiteral("UNIQUE constraint failed: 历史单据.单据ID")));
        }
        QCOMPARE(rows(QStringLiteral("select * from 历史单据")), 1);
    }

    // A server's database is ours, empty (and then set up), or refused; so is a user who may
    // only read. Messages never show a password.
    void serverDatabaseIsOursOrRefused_data() {
        QTest::addColumn<QString>("before");  // run on the fresh schema first
        QTest::addColumn<QString>("message"); // part of the refusal, "" when it opens
        QTest::newRow("empty: set up") << "" << "";
        QTest::newRow("another program's tables") << "create table 别的表 (a integer)"
                                                  << "已有别的表（别的表），但没有本程序的表";
        QTest::newRow("some of ours missing") << "create table 客户信息 (a integer)" << "缺少本程序的表";
        QTest::newRow("a view is a table too") << "create view 别的视图 as select 1" << "已有别的表（别的视图）";
    }
    void serverDatabaseIsOursOrRefused() {
        if (!test::OnServer())
            QSKIP("about a server's database");
        QFETCH(QString, before);
        QFETCH(QString, message);
        Database::Close();
        const QString where = test::FreshDatabaseFor(m_dir.filePath(QStringLiteral("refused%1").arg(m_n)));
        test::ServerConnectionForTest admin(where);
        if (!before.isEmpty())
            QCOMPARE(admin.exec(before), QString());
        try {
            Database::Open(where);
            QVERIFY2(message.isEmpty(), "a database that is not ours was taken");
            QCOMPARE(text(QStringLiteral("select 值 from 系统设置 where ID=\"历史单据ID\"")), QStringLiteral("1"));
        } catch (const StoreError& e) {
            QVERIFY2(!message.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY(!Database::IsOpen());
            QCOMPARE(admin.exec(QStringLiteral("select count(*) from pg_tables where schemaname=current_schema() "
                                               "and tablename='系统设置'")),
                     QString());
            QCOMPARE(admin.lastValue(), QStringLiteral("0")); // nothing of ours was made
        }
        Database::Close();
        Database::Open(m_path);
    }

    void serverRefusalsHideThePassword_data() {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::newRow("nobody listening") << "host=127.0.0.1 port=1 password=geheim1 connect_timeout=5"
                                          << "无法连接数据库服务器（" << int(StoreError::Kind::Io);
        QTest::newRow("wrong password") << "user=kvt_reader password=geheim2" << "无法连接数据库服务器（"
                                        << int(StoreError::Kind::Io);
        QTest::newRow("reader only") << "user=kvt_reader password=lesen" << "对这个用户是只读的，不能保存单据。"
                                     << int(StoreError::Kind::ReadOnly);
        QTest::newRow("mistyped string") << "host=localhost password='geheim3" << "数据库连接字符串写得不对"
                                         << int(StoreError::Kind::Other);
        QTest::newRow("URI") << "postgresql://kvt_reader:geheim4@127.0.0.1:1/kvt" << "无法连接数据库服务器（"
                             << int(StoreError::Kind::Io);
    }
    void serverRefusalsHideThePassword() {
        if (!test::OnServer())
            QSKIP("about a server");
        QFETCH(QString, connection);
        QFETCH(QString, message);
        QFETCH(int, kind);
        const QString schema = test::SchemaFor(m_file);
        {
            test::ServerConnectionForTest admin(m_path);
            admin.exec(QStringLiteral("create role kvt_reader login password 'lesen'"));
            QCOMPARE(admin.exec(QStringLiteral("grant usage on schema %1 to kvt_reader; "
                                               "grant select on all tables in schema %1 to kvt_reader")
                                    .arg(schema)),
                     QString());
        }
        Database::Close();
        QString full = connection;
        if (!connection.startsWith(QStringLiteral("postgresql:")))
            full += QStringLiteral(" ") + test::ServerConnection(schema);
        try {
            Database::Open(full);
            QFAIL("opened");
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(int(e.kind()), kind);
            for (const char* secret : {"geheim", "lesen"})
                QVERIFY2(!e.message().contains(QString::fromLatin1(secret)), qPrintable(e.message()));
        }
        QVERIFY(!Database::IsOpen());
        Database::Open(m_path);
    }

    // Two workstations started at once on an empty database: one sets it up, the other finds it.
    void twoFirstStartsAtOnce() {
        if (!test::OnServer())
            QSKIP("about a server's database");
        const QString where = test::FreshDatabaseFor(m_dir.filePath(QStringLiteral("both")));
        QProcess first, second;
        for (QProcess* p : {&first, &second})
            p->start(QStringLiteral(KVT_STORE_OPEN_CHILD), {where});
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        Database::Close();
        Database::Open(where);
        QCOMPARE(rows(QStringLiteral("select * from 系统设置")), 1);
        Database::Close();
        Database::Open(m_path);
    }

    // The same tables, columns in the same order, and the same kinds of values on both engines.
    void serverTablesMatchTheFile() {
        if (!test::OnServer())
            QSKIP("about a server's database");
        auto describe = [] {
            QStringList out;
            for (const char* table : {"历史单据", "单据明细", "商品信息", "客户信息", "系统设置"}) {
                DataQuery q;
                q.SetSql(QStringLiteral("select * from ") + QString::fromUtf8(table));
                q.Open();
                QStringList cols;
                for (int c = 0; c < q.FieldCount(); ++c)
                    cols << q.FieldNames()[c] + (q.IsDateColumn(c) ? QStringLiteral(":date")
                                                 : q.IsNumericColumn(c) ? QStringLiteral(":number")
                                                                        : QStringLiteral(":text")) +
                                (q.IsKeyColumn(c) ? QStringLiteral(":key") : QString());
                out << QString::fromUtf8(table) + QLatin1Char('(') + cols.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            return out;
        };
        const QStringList server = describe();
        Database::Close();
        Database::Open(m_dir.filePath(QStringLiteral("compare.db")));
        const QStringList file = describe();
        QCOMPARE(server, file);
        Database::Close();
        Database::Open(m_path);
    }

    // A first start stopped before its transaction committed leaves an empty file: the next
    // start sets it up. Anything else keeps being refused.
    void emptyFileIsSetUp() {
        FILE_ONLY();
        Database::Close();
        const QString path = m_dir.filePath(QStringLiteral("empty.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Database::Open(path);
        QCOMPARE(text(QStringLiteral("select 值 from 系统设置 where ID=\"历史单据ID\"")), QStringLiteral("1"));
        QCOMPARE(rows(QStringLiteral("select * from 单据明细")), 0);
        Database::Close();

        const QString garbage = m_dir.filePath(QStringLiteral("garbage.db"));
        QFile g(garbage);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("not a database");
        g.close();
        try {
            Database::Open(garbage);
            QFAIL("a foreign file was taken");
        } catch (const StoreError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("garbage.db")), qPrintable(e.message()));
        }
        QCOMPARE(QFileInfo(garbage).size(), qint64(14));
        Database::Open(m_path);
    }

    // A first start killed at random moments: every file it leaves behind opens as a whole,
    // empty database, never as one the program refuses.
    void killedFirstStart() {
        FILE_ONLY();
        Database::Close();
        int leftBehind = 0, empty = 0;
        for (int round = 0; round < 30; ++round) {
            const QString path = m_dir.filePath(QStringLiteral("first%1.db").arg(round));
            QProcess child;
            child.start(QStringLiteral(KVT_STORE_OPEN_CHILD), {path});
            QVERIFY(child.waitForStarted());
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 12)));
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished();
            }
            if (!QFileInfo::exists(path))
                continue;
            ++leftBehind;
            if (QFileInfo(path).size() == 0)
                ++empty;
            Database::Open(path);
            QCOMPARE(text(QStringLiteral("select 值 from 系统设置 where ID=\"历史单据ID\"")), QStringLiteral("1"));
            QCOMPARE(text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            Database::Close();
        }
        qInfo("%d of 30 killed first starts left a file, %d of them empty", leftBehind, empty);
        Database::Open(m_path);
    }

    // A file that cannot be written is found when it is opened, not at the first 保存.
    void readOnlyFileIsRefusedAtOpen() {
        FILE_ONLY();
        Database::Close();
        test::TinyFilesystem fs("1m");
        if (!fs.mounted())
            QSKIP("needs root to mount a filesystem of its own");
        const QString path = fs.path(QStringLiteral("kvt.db"));
        Database::Open(path);
        Database::Close();
        QVERIFY(fs.remountReadOnly());
        try {
            Database::Open(path);
            QFAIL("a read-only file was opened for bills");
        } catch (const StoreError& e) {
            QCOMPARE(e.kind(), StoreError::Kind::ReadOnly);
            QVERIFY2(e.message().contains(QStringLiteral("只读")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("不能保存单据")), qPrintable(e.message()));
        }
        QVERIFY(!Database::IsOpen());
        Database::Open(m_path);
    }

    // The disk fills up during a save: the message says so, nothing is written, and once there is
    // space again the same query writes everything it holds.
    void fullDisk() {
        FILE_ONLY();
        const auto disk = tinyDiskWithBill5("640k");
        if (!disk)
            QSKIP("needs root to mount a filesystem of its own");
        const test::TinyFilesystem& fs = *disk;
        DataQuery lines;
        editBill5(lines);
        for (int k = 0; k < 300; ++k) {
            lines.AppendRow();
            lines.Field(QStringLiteral("单据ID")).setString(QStringLiteral("5"));
            lines.Field(QStringLiteral("门框备注")).setString(QString(200, QChar(0x884C)).append(QString::number(k)));
        }
        fs.fill();
        QString message;
        try {
            lines.ApplyUpdates();
        } catch (const StoreError& e) {
            message = e.message();
            QCOMPARE(e.kind(), StoreError::Kind::DiskFull);
        }
        QVERIFY2(message.startsWith(QStringLiteral("磁盘空间已满，本次修改没有保存。(")), qPrintable(message));
        QCOMPARE(storedRemarks(), (QStringList{"一", "二", "三"}));
        QVERIFY(lines.HasPendingChanges());
        fs.unfill();
        lines.ApplyUpdates();
        QCOMPARE(storedRemarks(), heldRemarks(lines));
        QCOMPARE(storedRemarks().size(), 303);
        QCOMPARE(text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        lines.Close();
        Database::Close();
        Database::Open(m_path);
    }

    // A disk too full for the write-ahead log's index: the file still opens and reads, a change
    // is refused as a full disk, names the room missing and writes nothing, another program is
    // kept off the file meanwhile. Once room is made, the same pending changes are saved without
    // a new start, and the file is shared again.
    void fullDiskAtOpen_data() {
        QTest::addColumn<int>("freeKb");
        QTest::addColumn<bool>("onlyTheRoomNamed"); // else the filler is deleted
        QTest::newRow("nothing free, room named") << 0 << true;
        QTest::newRow("4 KB free, room named") << 4 << true;
        QTest::newRow("16 KB free, room named") << 16 << true;
        QTest::newRow("nothing free, filler deleted") << 0 << false;
        QTest::newRow("16 KB free, filler deleted") << 16 << false;
    }
    void fullDiskAtOpen() {
        FILE_ONLY();
        QFETCH(int, freeKb);
        QFETCH(bool, onlyTheRoomNamed);
        const auto disk = tinyDiskWithBill5("1m");
        if (!disk)
            QSKIP("needs root to mount a filesystem of its own");
        const test::TinyFilesystem& fs = *disk;
        const QString path = fs.path(QStringLiteral("kvt.db"));
        Database::Close();
        fs.fill(freeKb * 1024);

        Database::Open(path);
        QVERIFY(Database::ViewOnlyForFullDisk());
        QCOMPARE(storedRemarks(), (QStringList{"一", "二", "三"}));
        DataQuery lines;
        editBill5(lines);
        qint64 missingKb = 0;
        try {
            lines.ApplyUpdates();
            QFAIL("a change was taken on a full disk");
        } catch (const StoreError& e) {
            QCOMPARE(e.kind(), StoreError::Kind::DiskFull);
            static const QRegularExpression missing(
                QStringLiteral("^磁盘空间已满，本次修改没有保存。还需要再腾出(\\d+) KB的磁盘空间，然后再保存一次。$"));
            const QRegularExpressionMatch m = missing.match(e.message());
            QVERIFY2(m.hasMatch(), qPrintable(e.message()));
            missingKb = m.captured(1).toLongLong();
        }
        QVERIFY(missingKb > 0);
        QVERIFY(lines.HasPendingChanges());
        QCOMPARE(storedRemarks(), (QStringList{"一", "二", "三"}));
        // Another program finds the file busy, not a file without the log's newest bills.
        auto otherCount = [&] {
            QProcess other;
            other.start(QStringLiteral("sqlite3"), {path, QStringLiteral("select count(*) from 单据明细")});
            other.waitForFinished(60000);
            return other.exitCode() == 0 ? QString::fromUtf8(other.readAllStandardOutput()).trimmed()
                                         : QString::fromUtf8(other.readAllStandardError());
        };
        QVERIFY2(otherCount().contains(QStringLiteral("locked")), "not refused as locked");

        // The room the message names is enough; so is more.
        if (onlyTheRoomNamed)
            fs.giveBack(missingKb * 1024);
        else
            fs.unfill();
        lines.ApplyUpdates();
        QVERIFY(!Database::ViewOnlyForFullDisk());
        QCOMPARE(Database::JournalMode(), QStringLiteral("wal"));
        QCOMPARE(storedRemarks(), heldRemarks(lines));
        QCOMPARE(storedRemarks(), (QStringList{"一改", "三", "新"}));
        QCOMPARE(text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // The file is no longer held: another program reads it, newest change included.
        QCOMPARE(otherCount(), QStringLiteral("3"));
        lines.Close();
        Database::Close();
        Database::Open(path);
        QVERIFY(!Database::ViewOnlyForFullDisk());
        QCOMPARE(storedRemarks(), (QStringList{"一改", "三", "新"}));
        Database::Close();
        Database::Open(m_path);
    }

    // One disk flush a commit on a local disk; the file is whole once the program has closed it.
    void writeAheadLogOnLocalDisk() {
        FILE_ONLY();
        QCOMPARE(Database::JournalMode(), QStringLiteral("wal"));
        Database::Exec(QStringLiteral("update 系统设置 set 值=7"));
        Database::Close();
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-wal")) ||
                QFileInfo(m_path + QStringLiteral("-wal")).size() == 0);
        Database::Open(m_path);
        QCOMPARE(text(QStringLiteral("select 值 from 系统设置")), QStringLiteral("7"));
    }

    // Texts of other engine failures are never shown alone.
    void engineTextsCarryAChineseSentence() {
        try {
            Database::Exec(QStringLiteral("update 没有这个表 set a=1"));
            QFAIL("ran");
        } catch (const StoreError& e) {
            QCOMPARE(e.message(), test::OnServer()
                                      ? QStringLiteral("SQL语句不能执行。(relation \"没有这个表\" does not exist)")
                                      : QStringLiteral("SQL语句不能执行。(no such table: 没有这个表)"));
        }
    }
};

QTEST_GUILESS_MAIN(TestStoreTrust)
#include "test_store_trust.moc"
