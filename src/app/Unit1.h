#pragma once
// The main window: the program's first form. Its commands arrive with the windows they open.
#include <QMainWindow>

#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

private:
    std::unique_ptr<Ui::TForm1> ui;
};

extern TForm1* Form1;
