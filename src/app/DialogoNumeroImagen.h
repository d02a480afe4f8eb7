#pragma once
// The small dialog that takes the new image number of one document.
#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class TformPedirImagenAmparo;
}

class TformPedirImagenAmparo : public QDialog {
    Q_OBJECT
public:
    explicit TformPedirImagenAmparo(QWidget* parent = nullptr);
    ~TformPedirImagenAmparo() override;

    QLineEdit* txtImagen() const;
    // The accepted number (valid once the dialog closed with OK).
    qint64 imagen() const { return m_imagen; }

public slots:
    void aceptarClick();

private:
    std::unique_ptr<Ui::TformPedirImagenAmparo> ui;
    qint64 m_imagen = 0;
};
