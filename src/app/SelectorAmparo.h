#pragma once
// The request selector: the user picks one stored cover request. The opener reads the chosen
// request's code from cod_amparo and loads the request itself; this window changes no data.
#include <QDate>
#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class TListViewEx;

namespace Ui {
class Tabrir_amparo;
}

class Tabrir_amparo : public QDialog {
    Q_OBJECT
public:
    explicit Tabrir_amparo(QWidget* parent = nullptr);
    ~Tabrir_amparo() override;

    // Lists the requests of a mode (0 all, 2 numbered only, 1 all with "Enviar" in place of
    // "Abrir") through the shared request. A failing query raises to the opener.
    void cargo_form(int modo);

    // A date typed in a date edit, or a null date when the text is not a whole dd/MM/yyyy date.
    static QDate fecha_de(const QString& texto);

    // The mode given by the opener.
    int tpo = 0;
    // The code of the chosen request; 0 until one is chosen with "Abrir".
    int cod_amparo = 0;

    TListViewEx* lista() const;

public slots:
    void abrirClick();
    void listaDblClick();
    void SpeedButton1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void cargarComboEstado();
    void cargar_lista();

    std::unique_ptr<Ui::Tabrir_amparo> ui;
};
