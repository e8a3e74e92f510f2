#pragma once

#include <QDialog>

#include <memory>

class DialogPrivate;
class QLabel;
class QPushButton;

// Base of the program's widget dialogs: no system title bar, a black title strip with the
// window title and a "Close" button, a white body. Dragging the strip moves the dialog.
class Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

    // Fixes the dialog's size, given for a 96-DPI screen.
    void setDialogSize(const QSize &size);
    QSize dialogSize() const;

    QLabel *titleLabel() const;
    QPushButton *closeButton() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showTitle();
    // Takes the position the window system really gives the dialog.
    void followWindowSystemPosition();

    std::unique_ptr<DialogPrivate> d;
};
