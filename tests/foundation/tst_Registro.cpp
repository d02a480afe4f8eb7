// Settings written and read back through registry-style key paths.
#include "AjustesPrograma.h"
#include "Obj_Ini_Config.h"
#include "Registro.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Each slot starts with no user settings file and with a program path whose program name is
// amparo; most tests then read the INI file through QSettings to see where Registro put each
// value.
class tst_Registro : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(Registro::userFile());
        Registro::setExecutablePath(QStringLiteral("/opt/veltrano/amparo"));
    }
    void cleanup() { Registro::setExecutablePath(QString()); }

    void filesFollowXdg() {
        QCOMPARE(Registro::userFile(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/Veltrano/registry.ini");
        QCOMPARE(Registro::machineFile(), testenv::root() + "/etc-xdg/Veltrano/registry.ini");
    }

    // The settings hold the proxy password: written owner-only in an owner-only folder, and a
    // file opened up by hand is owner-only again after the next write.
    void settingsAreOwnerOnly() {
        const QString dir = QFileInfo(Registro::userFile()).absolutePath();
        // The folder is first opened to others, so the write below has to close it again rather
        // than find it already closed.
        QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther);
        Registro::writeString("Software\\Veltrano\\Proxy", "PASS", "secreto");
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        // The 0x7077 mask keeps Qt's owner, group and other permission bits and drops the per-user
        // bits, so only mode 0600 passes.
        QCOMPARE(QFile::permissions(Registro::userFile()) & 0x7077, ownerOnly);
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
        // A file loosened by hand to 0644 must come back to 0600 on the next write, and that write
        // must keep the password already stored.
        QVERIFY(QFile::setPermissions(Registro::userFile(),
                                      ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        Registro::writeInteger("Software\\Veltrano\\Proxy", "PORT", 8080);
        QCOMPARE(QFile::permissions(Registro::userFile()) & 0x7077, ownerOnly);
        QCOMPARE(Registro::readString("Software\\Veltrano\\Proxy", "PASS"), QString("secreto"));
    }

    void keyPathBecomesGroup() {
        // The leading Software\Veltrano is dropped and the rest of the path becomes the INI group,
        // so this value is stored as amparo/CFG/PLANILLA/TIPO.
        Registro::writeString("Software\\Veltrano\\amparo\\CFG\\PLANILLA", "TIPO", "1");
        QSettings s(Registro::userFile(), QSettings::IniFormat);
        QCOMPARE(s.value("amparo/CFG/PLANILLA/TIPO").toString(), QString("1"));
        QCOMPARE(Registro::readString("Software\\Veltrano\\amparo\\CFG\\PLANILLA", "TIPO"),
                 QString("1"));
    }

    // A slash, a backslash or a percent sign in a name, each of which QSettings treats specially
    // in keys, must still leave the name stored as one key.
    void rutWithSlashMakesNoGroup_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "CERT21/123456-0012";
        QTest::newRow("backslash") << "CERT21\\1234";
        QTest::newRow("percent") << "CERT%2F";
    }
    void rutWithSlashMakesNoGroup() {
        QFETCH(QString, name);
        set_key_value_CURRENT_USER(name, "Empresa S.A.");
        QString back;
        get_key_value_CURRENT_USER(name, back);
        QCOMPARE(back, QString("Empresa S.A."));
        // Under the program's group there must be no subgroup and exactly one key, so the name was
        // not split into a path.
        QSettings s(Registro::userFile(), QSettings::IniFormat);
        s.beginGroup("amparo");
        QVERIFY(s.childGroups().isEmpty());
        QCOMPARE(s.childKeys().size(), 1);
    }

    // Only the exact text 1 turns the switch on; 2 reads as the integer 2 but still gives false,
    // and any text that is not a whole decimal number, the empty string included, reads as 0.
    void desaSwitch_data() {
        QTest::addColumn<QString>("stored"); // "<missing>" for no value
        QTest::addColumn<int>("integer");
        QTest::addColumn<bool>("desa");
        QTest::newRow("missing") << "<missing>" << 0 << false;
        QTest::newRow("0") << "0" << 0 << false;
        QTest::newRow("1") << "1" << 1 << true;
        QTest::newRow("2") << "2" << 2 << false;
        QTest::newRow("text") << "si" << 0 << false;
        QTest::newRow("1 with text") << "1x" << 0 << false;
        QTest::newRow("hex") << "0x1" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
    }
    void desaSwitch() {
        QFETCH(QString, stored);
        QFETCH(int, integer);
        QFETCH(bool, desa);
        if (stored != "<missing>")
            set_key_value_CURRENT_USER("DESA", stored);
        // Starting at -1 shows that a missing value writes 0 into the output instead of leaving it
        // untouched.
        int value = -1;
        get_key_value_CURRENT_USER("DESA", value);
        QCOMPARE(value, integer);
        QCOMPARE(enviar_a_desa(), desa);
    }

    void namesIgnoreLetterCase() {
        // The second write differs only in letter case, in both the path and the name, so it must
        // overwrite the first value without adding a group or key, and the spelling stored first
        // stays in the file.
        Registro::writeString("Software\\Veltrano\\amparo\\Ini\\CONFIGSOAP", "user", "");
        Registro::writeString("Software\\VELTRANO\\AMPARO\\ini\\configsoap", "USER", "abc");
        QCOMPARE(Registro::readString("Software\\Veltrano\\amparo\\Ini\\CONFIGSOAP", "User"),
                 QString("abc"));
        QSettings s(Registro::userFile(), QSettings::IniFormat);
        QCOMPARE(s.childGroups(), QStringList{"amparo"});
        s.beginGroup("amparo/Ini/CONFIGSOAP");
        QCOMPARE(s.childKeys(), QStringList{"user"}); // the name it had is kept
    }

    void renamedExecutableUsesItsOwnKey() {
        // The program name is the executable's file name without its suffix, so
        // /opt/veltrano/otro.bin gives otro and program values move to the group otro; the value
        // under amparo stays but is no longer seen.
        set_key_value_CURRENT_USER("DirVUCE", "/home/a");
        Registro::setExecutablePath("/opt/veltrano/otro.bin");
        QCOMPARE(Registro::programName(), QString("otro"));
        QString v;
        get_key_value_CURRENT_USER("DirVUCE", v);
        QVERIFY(v.isEmpty());
        set_key_value_CURRENT_USER("DirVUCE", "/home/b");
        get_key_value_CURRENT_USER("DirVUCE", v);
        QCOMPARE(v, QString("/home/b"));
        QSettings s(Registro::userFile(), QSettings::IniFormat);
        QCOMPARE(s.value("otro/DirVUCE").toString(), QString("/home/b"));
        QCOMPARE(s.value("amparo/DirVUCE").toString(), QString("/home/a"));
    }

    void configValueFromCfgKey() {
        // The chooser's "always" choice, written under the upper-case name, is read back.
        Registro::writeString("Software\\Veltrano\\AMPARO\\CFG\\PLANILLA", "TIPO", "1");
        // Get_Config_Value_Str reads under the program's CFG key, and the upper-case AMPARO in the
        // written path still reaches the amparo group because names ignore case.
        QCOMPARE(Get_Config_Value_Str("PLANILLA", "TIPO"), QString("1"));
    }

    void proxyKeyIsCreatedEmpty() {
        // Reading the proxy from an empty store creates its group with all five values, PORT as 0
        // and the others empty, and with no host the proxy is off.
        const Registro::ProxySettings p = Registro::readProxy();
        QVERIFY(!p.enabled());
        QSettings s(Registro::userFile(), QSettings::IniFormat);
        s.beginGroup("Proxy");
        QStringList keys = s.childKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"AUTENTICATION", "HOST", "PASS", "PORT", "USER"}));
        QCOMPARE(s.value("PORT").toString(), QString("0"));
        QCOMPARE(s.value("HOST").toString(), QString());
    }

    void proxyValuesAreRead() {
        Registro::writeString("Software\\Veltrano\\Proxy", "HOST", " ");
        Registro::writeString("Software\\Veltrano\\Proxy", "PORT", "texto");
        Registro::writeInteger("Software\\Veltrano\\Proxy", "AUTENTICATION", 7);
        Registro::writeString("Software\\Veltrano\\Proxy", "USER", "u");
        const Registro::ProxySettings p = Registro::readProxy();
        QVERIFY(p.enabled()); // a blank host is a host: it is not trimmed
        QCOMPARE(p.port, 0);  // a text port reads as 0 instead of failing
        QCOMPARE(p.authentication, 7);
        QCOMPARE(p.user, QString("u"));
        QCOMPARE(p.password, QString());
    }

    void readOrCreateInteger() {
        // The first call finds no value, so it stores and returns the default 0; the second
        // returns the stored 1 instead of the default.
        const QString key = Registro::programKey();
        QCOMPARE(Registro::readOrCreateInteger(key, "SAVEREQUESTWS", 0), 0);
        QVERIFY(Registro::valueExists(key, "SAVEREQUESTWS"));
        Registro::writeInteger(key, "SAVEREQUESTWS", 1);
        QCOMPARE(Registro::readOrCreateInteger(key, "SAVEREQUESTWS", 0), 1);
    }

    void localMachineIsReadOnly() {
        QDir().mkpath(QFileInfo(Registro::machineFile()).absolutePath());
        {
            // The braces make this QSettings write the machine file when it is destroyed, before
            // Registro reads it.
            QSettings m(Registro::machineFile(), QSettings::IniFormat);
            m.setValue("SOFTWARE/Clients/Mail/Thunderbird/DLLPath", "x");
            m.setValue("SOFTWARE/Clients/Mail/Evolution/DLLPath", "y");
        }
        // On the machine root the SOFTWARE prefix stays part of the group, a trailing backslash is
        // accepted, and subKeys lists the child groups.
        QStringList clients =
            Registro::subKeys("SOFTWARE\\Clients\\Mail\\", Registro::Root::LocalMachine);
        clients.sort();
        QCOMPARE(clients, (QStringList{"Evolution", "Thunderbird"}));
        QVERIFY(Registro::subKeys("SOFTWARE\\Clients\\Mail").isEmpty()); // not the user's
        QCOMPARE(Registro::readString("SOFTWARE\\Clients\\Mail\\thunderbird", "dllpath",
                                      Registro::Root::LocalMachine),
                 QString("x"));
        QFile::remove(Registro::machineFile());
    }
};

QTEST_GUILESS_MAIN(tst_Registro)
#include "tst_Registro.moc"
