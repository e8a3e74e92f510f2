#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>

namespace vellox {

// The install-mode run: installs the update prepared in "available" by copying it over the
// program (COPY) or by running it as an installer (EXEC), after checking it against the signed
// description stored beside it, then starts the program again.
class UpdateInstaller : public QObject
{
    Q_OBJECT
public:
    UpdateInstaller(const QString &installDir, const QString &updateDir, const QString &app,
        QObject *parent = nullptr);

    void setPublicKey(const QByteArray &base64);
    // The pause that lets the main program end first.
    void setPause(int milliseconds);
    // The version of the installed program. Unless given here it is asked of the program itself
    // ("--version"), never taken from the update folder.
    void setInstalledVersion(const QString &version);
    QString installedVersion();
    // The version in the last word of a program's first line of "--version" output; empty
    // unless it is a dotted number.
    static QString versionFromOutput(const QByteArray &output);

    QString programPath() const;
    QDir availableDir() const;
    bool isCopyMode() const;

    // True when installed and the program was started again.
    bool run();
    bool install();

private:
    // On success *sha256 is the verified digest of the update's bytes.
    bool verify(
        const QString &update, const QString &name, QByteArray *sha256, QString *error) const;
    bool copyOverProgram(
        const QString &update, const QString &name, const QByteArray &sha256, QString *error) const;
    void discardRefused();
    void clearAvailable();

    QDir m_installDir;
    QDir m_availableDir;
    QString m_programPath;
    bool m_copyMode = false;
    QString m_installedVersion;
    QDir m_updateDir;
    QByteArray m_publicKey;
    int m_pause = 3000;
};

} // namespace vellox
