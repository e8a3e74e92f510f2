#include <QtTest>
class TestDeviceRegistry : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestDeviceRegistry)
#include "tst_devices_registry.moc"
