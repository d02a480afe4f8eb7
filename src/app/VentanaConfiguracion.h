#pragma once
// The configuration window: the office settings of the shared configuration row and, per
// user, the signing certificate chosen for the company's RUT (setting "CERT" + RUT).
#include <QDialog>

#include <memory>

class QComboBox;

namespace Ui {
class TfrmConfigAmparo;
}

class TfrmConfigAmparo : public QDialog {
    Q_OBJECT
public:
    // Lists the certificates that will still be valid three hours from now and have their key.
    explicit TfrmConfigAmparo(QWidget* parent = nullptr);
    ~TfrmConfigAmparo() override;

    void cargo_form();
    QComboBox* certificados() const;

public slots:
    // Stores the row, then the certificate choice under the RUT just entered. A failed save
    // shows why, keeps the window open with the input and the shared row as it was stored.
    void BitBtn1Click();

private:
    void FormCreate();

    std::unique_ptr<Ui::TfrmConfigAmparo> ui;
};
