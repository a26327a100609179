// Copying a workshop's database between a file and the test server: the round trip gives back the
// same tables and numbering, targets with data and faulty targets are refused and left as they
// were, and the kvtcopy program prints what it did.

#include "app/DemoData.h"
#include "store/Backup.h"
#include "store/DataQuery.h"
#include "store/Database.h"
#include "store/Engine.h"
#include "support/ServerConnectionForTest.h"
#include "support/TestDatabase.h"
#include "support/TinyFilesystem.h"
#include "transfer/Copy.h"
#include "transfer/DatabaseSource.h"
#include "transfer/RowSource.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kvt;

namespace {

const QStringList kTables = {"历史单据", "单据明细", "商品信息", "客户信息", "系统设置",
                             "网页账号", "材料",     "商品部件", "余料",     "下料记录"};
const QStringList kKeys = {"单据ID", "门框ID", "商品ID", "客户ID", "ID",
                           "用户名", "材料ID", "部件ID", "余料ID", "记录ID"};

/// Every table of the open database, row by row, each value with its kind.
QMap<QString, QStringList> tablesOfOpenDatabase()
{
    QMap<QString, QStringList> out;
    for (int t = 0; t < kTables.size(); ++t) {
        DataQuery q;
        q.SetSql(QStringLiteral("select * from %1 order by %2").arg(kTables[t], kKeys[t]));
        q.Open();
        QStringList& rows = out[kTables[t]];
        for (int r = 1; r <= q.RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c) {
                const QVariant v = q.ValueAt(r, c);
                row << (!v.isValid()                         ? QStringLiteral("NULL")
                        : v.typeId() == QMetaType::LongLong ? QStringLiteral("i:") + v.toString()
                        : v.typeId() == QMetaType::Double   ? QStringLiteral("d:") + QString::number(v.toDouble(), 'g', 17)
                                                            : QStringLiteral("t:") + v.toString());
            }
            rows << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

QMap<QString, QStringList> tablesOf(const QString& location)
{
    Database::Open(location);
    const auto tables = tablesOfOpenDatabase();
    Database::Close();
    return tables;
}

/// The next key each numbered table gives, as learnt by inserting a row (the database is changed).
QList<qint64> nextKeys(const QString& location)
{
    Database::Open(location);
    QList<qint64> keys;
    const QStringList inserts = {
        "insert into 单据明细 (单据ID) values (1)", "insert into 商品信息 (商品名称) values (\"新\")",
        "insert into 客户信息 (客户名) values (\"新\")", "insert into 余料 (材料名称,长度) values (\"新\",1)",
        "insert into 下料记录 (下料单号,门框ID,部件ID,序号) values (9,1,1,999)"};
    const QStringList keyOf = {"select max(门框ID) from 单据明细", "select max(商品ID) from 商品信息",
                               "select max(客户ID) from 客户信息", "select max(余料ID) from 余料",
                               "select max(记录ID) from 下料记录"};
    for (int i = 0; i < inserts.size(); ++i) {
        Database::Exec(inserts[i]);
        DataQuery q;
        q.SetSql(keyOf[i]);
        q.Open();
        keys << q.ValueAt(1, 0).toLongLong();
    }
    Database::Close();
    return keys;
}

QStringList sqliteSequence(const QString& file)
{
    Database::Open(file);
    QStringList out;
    engine::Statement st(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));
    while (st.step())
        out << st.value(0).toString() + QLatin1Char('=') + st.value(1).toString();
    Database::Close();
    return out;
}

/// 10,000 bills of about ten lines each, with NULLs, fractions, quotes and characters beyond the
/// basic plane; the last client and the last lines deleted again, so that the numbering stands
/// above the highest key.
void makeLargeDatabase(const QString& path)
{
    Database::Open(path);
    TransactionScope scope;
    engine::Statement client(QStringLiteral("INSERT INTO 客户信息 (自定义编号,客户名,客户电话,客户备注) VALUES (?,?,?,?)"));
    for (int i = 1; i <= 300; ++i) {
        client.bind(1, QString::number(i));
        client.bind(2, QStringLiteral("客户%1%2").arg(i).arg(i % 10 ? QString() : QStringLiteral("“引号”\"x'")));
        client.bind(3, i % 3 ? QVariant(QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'))) : QVariant());
        client.bind(4, i % 7 ? QString() : QStringLiteral("老客户😀\n第二行"));
        client.step();
        client.reset();
    }
    engine::Statement product(QStringLiteral("INSERT INTO 商品信息 (商品名称,自定义编号,外框宽公式) VALUES (?,?,?)"));
    for (int i = 1; i <= 40; ++i) {
        product.bind(1, QStringLiteral("门框%1").arg(i));
        product.bind(2, QString::number(100 + i));
        product.bind(3, QStringLiteral("\"见光宽\"+%1").arg(i));
        product.step();
        product.reset();
    }
    engine::Statement bill(QStringLiteral("INSERT INTO 历史单据 VALUES (?,?,?,?,?,?)"));
    engine::Statement line(QStringLiteral("INSERT INTO 单据明细 (单据ID,商品ID,数量,玻璃款式,见光宽,见光高,现量宽,门扇宽,"
                                          "玻璃宽,门框附加,门框备注) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    for (int b = 1; b <= 10000; ++b) {
        const qint64 id = b + b / 1000; // numbers with gaps
        bill.bind(1, id);
        bill.bind(2, b % 50 ? QVariant(qint64(b % 300 + 1)) : QVariant());
        bill.bind(3, QStringLiteral("文三路%1号").arg(b));
        bill.bind(4, QDate(2020, 1, 1).addDays(b % 1800).toString(Qt::ISODate));
        bill.bind(5, b % 4 ? QVariant(qint64(291 + b % 2)) : QVariant());
        bill.bind(6, QStringLiteral("刘师傅"));
        bill.step();
        bill.reset();
        for (int k = 0; k < 5 + b % 11; ++k) {
            line.bind(1, id);
            line.bind(2, qint64((b + k) % 40 + 1));
            line.bind(3, double(k % 3 + 1));
            line.bind(4, k % 4 ? QVariant(QStringLiteral("款式%1").arg(k)) : QVariant());
            line.bind(5, 800 + (b * 7 + k) % 400 + 0.1 * (k % 10));
            line.bind(6, 2000 + k / 3.0);
            line.bind(7, k % 5 ? 830.25 + k : 0.0);
            line.bind(8, 1e-9 * k - 0.5);
            line.bind(9, 123456789.123456789 * k);
            line.bind(10, k % 6 ? QString() : QStringLiteral("备注\t\"引号\"'单'"));
            line.bind(11, k % 2 ? QVariant() : QVariant(QString()));
            line.step();
            line.reset();
        }
    }
    Database::Exec(QStringLiteral("delete from 客户信息 where 客户ID=300"));
    Database::Exec(QStringLiteral("delete from 单据明细 where 门框ID>(select max(门框ID)-2 from 单据明细)"));
    Database::Exec(QStringLiteral("update 系统设置 set 值=10011 where ID=\"历史单据ID\""));
    Database::Exec(QStringLiteral("insert into 系统设置 (ID,值) values (\"打印份数\",2)"));
    Database::Exec(QStringLiteral("insert into 网页账号 (用户名,密码散列) values (\"李工\",\"$argon2id$v=19$m=65536\")"));
    // The cutting list: materials, pieces, offcuts (the newest cut already) and pieces cut, lengths
    // with a decimal.
    Database::Exec(QStringLiteral("insert into 材料 (材料名称,原料长度,锯缝,端头余量,最短余料) values "
                                  "(\"松木料\",6000,4,10,500),(\"铝料 60×40\",6500.5,3.5,0,800)"));
    Database::Exec(QStringLiteral("insert into 商品部件 (商品ID,部件名称,材料名称,件数,长度公式) values "
                                  "(1,\"立框\",\"松木料\",2,\"\"\"总高\"\"-5\"),(1,\"上框\",\"松木料\",1,null)"));
    engine::Statement offcut(QStringLiteral("INSERT INTO 余料 (材料名称,长度,来源,入库日期) VALUES (?,?,?,?)"));
    engine::Statement cut(QStringLiteral("INSERT INTO 下料记录 (下料单号,下料日期,门框ID,部件ID,序号,材料名称,长度,"
                                         "原料序号,余料ID) VALUES (?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= 30; ++i) {
        offcut.bind(1, QStringLiteral("松木料"));
        offcut.bind(2, 500 + i * 10.5);
        offcut.bind(3, QStringLiteral("下料单%1").arg(i));
        offcut.bind(4, QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate));
        offcut.step();
        offcut.reset();
        for (int n = 1; n <= 3; ++n) {
            cut.bind(1, qint64(i));
            cut.bind(2, QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate));
            cut.bind(3, qint64(i));
            cut.bind(4, qint64(n == 3 ? 2 : 1));
            cut.bind(5, qint64(n == 3 ? 1 : n));
            cut.bind(6, QStringLiteral("松木料"));
            cut.bind(7, 2095.5);
            cut.bind(8, qint64(n));
            cut.bind(9, n == 1 ? QVariant(qint64(i)) : QVariant());
            cut.step();
            cut.reset();
        }
    }
    Database::Exec(QStringLiteral("delete from 余料 where 余料ID=30"));
    scope.Commit();
    Database::Close();
}

/// A workshop's tables kept in memory, as a foreign file gives them: rows not in key order, a
/// product table with two columns of its own, and reading that can fail after some rows.
class TablesInMemory : public RowSource {
public:
    explicit TablesInMemory(qint64 failAfter) : m_failAfter(failAfter)
    {
        using K = ColumnKind;
        add("历史单据", {{"单据ID", K::Integer}, {"客户ID", K::Integer}, {"单据日期", K::Date}},
            {{qint64(7), qint64(2), QDate(2025, 3, 1)}, {qint64(3), qint64(1), QStringLiteral("2024-12-31")}});
        add("单据明细", {{"门框ID", K::Integer}, {"单据ID", K::Integer}, {"数量", K::Real}},
            {{qint64(40), qint64(7), 2.0}, {qint64(12), qint64(3), 1.5}, {qint64(13), qint64(3), QVariant()}});
        add("商品信息", {{"商品ID", K::Integer}, {"商品名称", K::Text}, {"旧单价", K::Exact}, {"旧备注", K::Text}},
            {{qint64(5), QStringLiteral("门框"), QStringLiteral("12.50"), QStringLiteral("旧的")},
             {qint64(2), QStringLiteral("门扇"), QVariant(), QString()}});
        add("客户信息", {{"客户ID", K::Integer}, {"客户名", K::Text}},
            {{qint64(2), QStringLiteral("李")}, {qint64(1), QStringLiteral("王")}});
        add("系统设置", {{"ID", K::Text}, {"值", K::Integer}}, {{QStringLiteral("历史单据ID"), qint64(8)}});
    }
    QString describe() const override { return QStringLiteral("旧文件"); }
    QStringList tables() const override { return m_names; }
    std::vector<SourceColumn> columns(const QString& table) override { return m_columns.value(table); }
    qint64 rowCount(const QString& table) override { return qint64(m_rows.value(table).size()); }
    void readRows(const QString& table, const std::function<bool(const SourceRow&)>& row) override
    {
        for (const SourceRow& r : m_rows.value(table)) {
            if (m_failAfter >= 0 && m_read++ == m_failAfter)
                throw StoreError(QStringLiteral("文件读到一半坏了"), StoreError::Kind::Corrupt);
            if (!row(r))
                return;
        }
    }

private:
    void add(const char* name, std::vector<SourceColumn> cols, std::vector<SourceRow> rows)
    {
        m_names << QString::fromUtf8(name);
        m_columns.insert(m_names.last(), cols);
        m_rows.insert(m_names.last(), rows);
    }
    QStringList m_names;
    QHash<QString, std::vector<SourceColumn>> m_columns;
    QHash<QString, std::vector<SourceRow>> m_rows;
    qint64 m_failAfter;
    qint64 m_read = 0;
};

QString copyFailure(const QString& source, const QString& target)
{
    try {
        CopyDatabase(source, target);
    } catch (const StoreError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestStoreCopy : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;
    QString m_demo;
    QString m_large;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString freshServer() { return test::FreshDatabaseFor(path(QStringLiteral("server%1").arg(++m_n))); }
    /// A new database with only what a first start makes.
    QString freshFile()
    {
        const QString p = path(QStringLiteral("fresh%1.db").arg(++m_n));
        Database::Open(p);
        Database::Close();
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(test::OnServer(), "runs on the test server (KVT_TEST_SERVER) only");
        m_demo = path(QStringLiteral("demo.db"));
        Database::Open(m_demo);
        SeedDemoData();
        Database::Close();
        m_large = path(QStringLiteral("large.db"));
        makeLargeDatabase(m_large);
    }

    void cleanup() { Database::Close(); }

    void roundTripGivesTheSameTables_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<qint64>>("numbering"); // next keys of lines, products, clients, offcuts, pieces cut
        QTest::newRow("demo") << QStringLiteral("demo.db") << QList<qint64>{1, 7, 7, 2, 1};
        QTest::newRow("10000 bills") << QStringLiteral("large.db") << QList<qint64>{99997, 41, 301, 31, 91};
    }
    void roundTripGivesTheSameTables()
    {
        QFETCH(QString, source);
        QFETCH(QList<qint64>, numbering);
        const QString original = path(source);
        const auto tables = tablesOf(original);
        const QStringList sequence = sqliteSequence(original);
        const QString server = freshServer();
        const QString back = path(QStringLiteral("back-") + source);

        const CopyReport there = CopyDatabase(original, server);
        const CopyReport again = CopyDatabase(server, back);
        QVERIFY(!Database::IsOpen());
        QCOMPARE(tablesOf(back), tables);
        QCOMPARE(sqliteSequence(back), sequence);
        QCOMPARE(tablesOf(server), tables);
        for (const CopyReport* report : {&there, &again}) {
            QCOMPARE(int(report->tables.size()), kTables.size());
            for (int t = 0; t < kTables.size(); ++t) {
                QCOMPARE(report->tables[t].name, kTables[t]);
                QCOMPARE(report->tables[t].rows, qint64(tables[kTables[t]].size()));
                // The same values give the same checksum on either engine.
                QCOMPARE(report->tables[t].checksum, there.tables[t].checksum);
            }
        }
        // New rows take keys above the copied ones, on the server as in the file, also where the last
        // ones were deleted.
        QCOMPARE(nextKeys(server), numbering);
        QCOMPARE(nextKeys(back), numbering);
    }

    // A target with data, whatever table holds it, is refused and left exactly as it was.
    void targetWithDataRefused_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("found");
        QTest::newRow("file: a bill") << false << "insert into 历史单据 (单据ID) values (1)" << "历史单据 1 行";
        QTest::newRow("file: a client") << false << "insert into 客户信息 (客户名) values (\"王\")" << "客户信息 1 行";
        QTest::newRow("file: a product") << false << "insert into 商品信息 (商品名称) values (\"门框\")" << "商品信息 1 行";
        QTest::newRow("server: a bill") << true << "insert into 历史单据 (单据ID) values (1)" << "历史单据 1 行";
        QTest::newRow("server: a client") << true << "insert into 客户信息 (客户名) values (\"王\")" << "客户信息 1 行";
        QTest::newRow("server: a line without its bill") << true << "insert into 单据明细 (单据ID) values (9)"
                                                         << "单据明细 1 行";
        QTest::newRow("server: an offcut on the rack")
            << true << "insert into 余料 (材料名称,长度) values (\"松木料\",800)" << "余料 1 行";
        QTest::newRow("server: a setting besides the counter")
            << true << "insert into 系统设置 (ID,值) values (\"打印份数\",2)" << "系统设置 1 行";
    }
    void targetWithDataRefused()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, statement);
        QFETCH(QString, found);
        const QString target = onServer ? freshServer() : freshFile();
        Database::Open(target);
        Database::Exec(statement);
        Database::Close();
        const auto before = tablesOf(target);
        const QString message = copyFailure(m_demo, target);
        QVERIFY2(message.contains(QStringLiteral("已有数据")) && message.contains(found), qPrintable(message));
        QCOMPARE(tablesOf(target), before);
    }

    void badLocationsRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing source file") << "missing.db" << "@server" << "missing.db”不存在";
        QTest::newRow("empty source file") << "@empty" << "@server" << "是空的";
        QTest::newRow("server without our tables") << "@server" << "target.db" << "里没有本程序的表";
        QTest::newRow("unreachable source") << "host=127.0.0.1 port=1 password=secret" << "target.db"
                                            << "打不开源数据库：无法连接数据库服务器（host=127.0.0.1 port=1）";
        QTest::newRow("unreachable target, URI") << "@demo" << "postgresql://kvt:secret@127.0.0.1:1/kvt"
                                                 << "打不开目标数据库：无法连接数据库服务器";
        QTest::newRow("target in a missing folder") << "@demo" << "no/such/folder/kvt.db" << "打不开目标数据库";
    }
    void badLocationsRefused()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, says);
        const QString empty = path(QStringLiteral("empty.db"));
        QFile(empty).open(QIODevice::WriteOnly);
        const QString server = freshServer();
        auto resolve = [&](const QString& s) {
            if (s == QLatin1String("@server"))
                return server;
            if (s == QLatin1String("@empty"))
                return empty;
            if (s == QLatin1String("@demo"))
                return m_demo;
            return IsServerConnection(s) ? s : path(s);
        };
        const QString message = copyFailure(resolve(source), resolve(target));
        QVERIFY2(message.contains(says), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("secret")), qPrintable(message));
        QVERIFY(!Database::IsOpen());
        // Nothing made, nothing set up: no source file, no target file, the server's schema empty.
        QVERIFY(!QFile::exists(path(QStringLiteral("missing.db"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("target.db"))));
        QCOMPARE(QFileInfo(empty).size(), 0);
        test::ServerConnectionForTest admin(server);
        QCOMPARE(admin.exec(QStringLiteral("select count(*) from pg_tables where schemaname=current_schema()")),
                 QString());
        QCOMPARE(admin.lastValue(), QStringLiteral("0"));
    }

    // A target that changes, refuses or fails to commit what is written: nothing copied, the
    // target as it was, its numbering too.
    void faultyTargetLeftUnchanged_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says");
        QTest::newRow("file: a trigger renames clients")
            << false
            << "create trigger t after insert on 客户信息 begin update 客户信息 set 客户名='改' where 客户ID=new.客户ID; end"
            << "复制后的“客户信息”与源数据库不一致：第1行（客户ID 1）的“客户名”原为“王建国”，复制后为“改”";
        QTest::newRow("server: a trigger renames clients")
            << true
            << "create function t() returns trigger language plpgsql as $$begin new.\"客户名\" := '改'; return new; end$$;"
               "create trigger t before insert on \"客户信息\" for each row execute function t()"
            << "复制后的“客户信息”与源数据库不一致：第1行（客户ID 1）的“客户名”原为“王建国”，复制后为“改”";
        QTest::newRow("file: a rule refuses products")
            << false << "create trigger t before insert on 商品信息 begin select raise(abort, 'no products'); end"
            << "写入“商品信息”时出错";
        QTest::newRow("server: a check at commit refuses clients")
            << true
            << "create function t() returns trigger language plpgsql as $$begin raise exception 'late'; end$$;"
               "create constraint trigger t after insert on \"客户信息\" deferrable initially deferred "
               "for each row execute function t()"
            << "写入目标数据库";
    }
    void faultyTargetLeftUnchanged()
    {
        QFETCH(bool, onServer);
        QFETCH(QString, fault);
        QFETCH(QString, says);
        const QString target = onServer ? freshServer() : freshFile();
        Database::Open(target);
        engine::ExecRaw(fault);
        Database::Close();
        const auto before = tablesOf(target);
        const QString message = copyFailure(m_demo, target);
        QVERIFY2(message.contains(says) && message.contains(QStringLiteral("没有复制")), qPrintable(message));
        QCOMPARE(tablesOf(target), before);
        Database::Open(target);
        engine::ExecRaw(onServer ? QStringLiteral("drop trigger t on \"客户信息\"; drop trigger if exists t on \"商品信息\"")
                                 : QStringLiteral("drop trigger t"));
        Database::Close();
        QCOMPARE(nextKeys(target), (QList<qint64>{1, 1, 1, 1, 1}));
    }

    // Any row source, its rows in no order: columns the target lacks are added when asked for, else
    // refused; a source that fails after part of it was written leaves the target as it was.
    void fromARowSource_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<bool>("addColumns");
        QTest::addColumn<qint64>("failAfter");
        QTest::addColumn<QString>("says");
        QTest::newRow("file, columns added") << false << true << qint64(-1) << QString();
        QTest::newRow("server, columns added") << true << true << qint64(-1) << QString();
        QTest::newRow("file, columns refused") << false << false << qint64(-1) << "“商品信息”表没有“旧单价”列";
        QTest::newRow("server, columns refused") << true << false << qint64(-1) << "“商品信息”表没有“旧单价”列";
        QTest::newRow("file, source fails midway") << false << true << qint64(4) << "读取源数据库（旧文件）时出错";
        QTest::newRow("server, source fails midway") << true << true << qint64(4) << "读取源数据库（旧文件）时出错";
    }
    void fromARowSource()
    {
        QFETCH(bool, onServer);
        QFETCH(bool, addColumns);
        QFETCH(qint64, failAfter);
        QFETCH(QString, says);
        const QString target = onServer ? freshServer() : freshFile();
        const auto before = tablesOf(target);
        TablesInMemory source(failAfter);
        QString message;
        try {
            const CopyReport report = CopyDatabase(source, target, CopyOptions{addColumns});
            QCOMPARE(report.Lines().mid(0, 3),
                     (QStringList{"历史单据：2 行，校验和一致", "单据明细：3 行，校验和一致", "商品信息：2 行，校验和一致"}));
        } catch (const StoreError& e) {
            message = e.message();
        }
        QVERIFY2(says.isEmpty() ? message.isEmpty() : message.contains(says), qPrintable(message));
        if (!says.isEmpty()) {
            QCOMPARE(tablesOf(target), before);
            return;
        }
        Database::Open(target);
        DataQuery q;
        q.SetSql(QStringLiteral("select 商品ID, 旧单价, 旧备注 from 商品信息 order by 商品ID"));
        q.Open();
        QCOMPARE(q.RowCount(), 2);
        QCOMPARE(q.TextAt(2, 0) + QLatin1Char('|') + q.TextAt(2, 1) + QLatin1Char('|') + q.TextAt(2, 2),
                 QStringLiteral("5|12.5|旧的"));
        QVERIFY(q.ValueAt(1, 1).isNull());
        q.SetSql(QStringLiteral("select 单据日期 from 历史单据 order by 单据ID"));
        q.Open();
        QCOMPARE(q.TextAt(1, 0) + QLatin1Char('|') + q.TextAt(2, 0), QStringLiteral("2024-12-31|2025-03-01"));
        Database::Close();
        // Numbering goes on above the highest keys read.
        QCOMPARE(nextKeys(target), (QList<qint64>{41, 6, 3, 1, 1}));
    }

    // A database being copied stays in use: a workstation's save goes through while the source is
    // read, and the source goes on seeing the one state it started with.
    void sourceSeesOneStateAndLetsSavesThrough_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    void sourceSeesOneStateAndLetsSavesThrough()
    {
        QFETCH(bool, onServer);
        const QString location = onServer ? freshServer() : freshFile();
        Database::Open(location);
        Database::Exec(QStringLiteral("insert into 客户信息 (客户名) values (\"甲\")"));
        Database::Close();
        DatabaseSource source(location);
        QCOMPARE(source.rowCount(QStringLiteral("客户信息")), 1);
        Database::SetBusyTimeout(200);
        Database::Open(location);
        QString saved;
        try {
            TransactionScope scope;
            Database::Exec(QStringLiteral("insert into 客户信息 (客户名) values (\"乙\")"));
            scope.Commit();
        } catch (const StoreError& e) {
            saved = e.message();
        }
        Database::Close();
        Database::SetBusyTimeout(10000);
        QCOMPARE(saved, QString());
        QStringList names;
        source.readRows(QStringLiteral("客户信息"), [&](const SourceRow& row) {
            names << row[2].toString();
            return true;
        });
        QCOMPARE(names, QStringList{QStringLiteral("甲")});
    }

    void fullDiskRemovesTheNewFile()
    {
        test::TinyFilesystem disk("1m");
        if (!disk.mounted())
            QSKIP("mounting a small filesystem needs root");
        const QString target = disk.path(QStringLiteral("kvt.db"));
        const QString message = copyFailure(m_large, target);
        QVERIFY2(message.contains(QStringLiteral("磁盘空间已满")), qPrintable(message));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral("-wal")));
    }

    // Files carried away on a medium nothing can write to: a copy kvtcopy wrote and a daily copy
    // open in sqlite3 there, and kvtcopy reads them, as it reads kvt.db itself (its header naming
    // the write-ahead log, which such a medium keeps sqlite3 from reading).
    void filesOnAReadOnlyMedium_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("sqliteReads");
        QTest::newRow("kvtcopy target") << "copy" << true;
        QTest::newRow("daily copy") << "backup" << true;
        QTest::newRow("kvt.db") << "database" << false;
        QTest::newRow("kvt.db copied with its log") << "database with log" << false;
    }
    void filesOnAReadOnlyMedium()
    {
        QFETCH(QString, kind);
        QFETCH(bool, sqliteReads);
        test::TinyFilesystem medium("4m");
        if (!medium.mounted())
            QSKIP("mounting a small filesystem needs root");
        QString file = medium.path(QStringLiteral("kvt.db"));
        if (kind == QLatin1String("copy")) {
            CopyDatabase(m_demo, file);
        } else if (kind == QLatin1String("backup")) {
            Database::Open(m_demo);
            const DailyBackup made = MakeDailyBackup(medium.path(QStringLiteral("backups")), QDate(2026, 3, 1));
            Database::Close();
            QCOMPARE(int(made.outcome), int(DailyBackup::Outcome::Made));
            file = medium.path(QStringLiteral("backups/") + BackupFileName(QDate(2026, 3, 1)));
        } else if (kind == QLatin1String("database")) {
            QVERIFY(QFile::copy(m_demo, file));
        } else {
            // Carried away while kvt had it open: its newest client only in the log beside it.
            const QString running = path(QStringLiteral("running.db"));
            QVERIFY(QFile::copy(m_demo, running));
            Database::Open(running);
            Database::Exec(QStringLiteral("insert into 客户信息 (客户名) values (\"新客户\")"));
            QVERIFY(QFile::copy(running, file) && QFile::copy(running + "-wal", file + "-wal"));
            Database::Close();
        }
        QVERIFY(medium.remountReadOnly());

        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select count(*) from 客户信息")});
        QVERIFY(shell.waitForFinished(60000));
        if (sqliteReads)
            QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), QStringLiteral("6"));
        QProcess copy;
        copy.start(QStringLiteral(KVT_COPY_PROGRAM), {file, freshServer()});
        QVERIFY(copy.waitForFinished(120000));
        const QString out = QString::fromUtf8(copy.readAllStandardOutput());
        const QString err = QString::fromUtf8(copy.readAllStandardError());
        if (kind == QLatin1String("database with log")) {
            // Never a copy without the bills the log still holds.
            QCOMPARE(copy.exitCode(), 1);
            QVERIFY2(err.contains(file + QStringLiteral("-wal")), qPrintable(err));
            return;
        }
        QVERIFY2(copy.exitCode() == 0, qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("客户信息：6 行，校验和一致")), qPrintable(out));
    }

    void theProgram()
    {
        auto run = [](const QStringList& args, QString* out, QString* err) {
            QProcess p;
            p.start(QStringLiteral(KVT_COPY_PROGRAM), args);
            p.waitForFinished(120000);
            *out = QString::fromUtf8(p.readAllStandardOutput());
            *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QString out, err;
        QCOMPARE(run({}, &out, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("用法：kvtcopy 源数据库 目标数据库")), qPrintable(err));

        const QString server = freshServer();
        QCOMPARE(run({m_demo, server}, &out, &err), 0);
        QCOMPARE(err, QString());
        QStringList lines = out.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QVERIFY2(lines.takeLast().startsWith(QStringLiteral("已复制到：服务器 ")), qPrintable(out));
        QCOMPARE(lines,
                 (QStringList{
                     "历史单据：0 行，校验和一致", "单据明细：0 行，校验和一致", "商品信息：6 行，校验和一致",
                     "客户信息：6 行，校验和一致", "系统设置：1 行，校验和一致", "网页账号：0 行，校验和一致",
                     "材料：3 行，校验和一致", "商品部件：6 行，校验和一致", "余料：1 行，校验和一致",
                     "下料记录：0 行，校验和一致",
                     "自动编号：单据明细 0、商品信息 6、客户信息 6、材料 3、商品部件 6、余料 1、下料记录 0，一致"}));

        QCOMPARE(run({m_demo, server}, &out, &err), 1);
        QCOMPARE(out, QString());
        QVERIFY2(err.startsWith(QStringLiteral("kvtcopy：目标数据库（")) && err.contains(QStringLiteral("已有数据")),
                 qPrintable(err));

        QCOMPARE(run({QStringLiteral("host=127.0.0.1 port=1 password=secret"), path(QStringLiteral("p.db"))}, &out, &err),
                 1);
        QVERIFY2(err.contains(QStringLiteral("无法连接数据库服务器")) && !err.contains(QStringLiteral("secret")),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestStoreCopy)
#include "test_store_copy.moc"
