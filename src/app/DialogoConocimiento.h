#pragma once
// The transport-bill dialog: one bill (conocimiento) of a cover request. Its transport type
// decides which panel shows: the sea and air panel (manifest, arrival date, recinto, the
// authority's bill number) or the land panel (land manifest).
#include <QDialog>

#include <memory>

class TAmparoConocimiento;

namespace Ui {
class Tconocimiento_amparo;
}

class Tconocimiento_amparo : public QDialog {
    Q_OBJECT
public:
    explicit Tconocimiento_amparo(QWidget* parent = nullptr);
    ~Tconocimiento_amparo() override;

    // An existing bill (its own values stay as loaded) or none (a new bill of the given
    // transport type, with that type's defaults).
    void cargo_form(const TAmparoConocimiento* c, int tipo);
    // Copies the controls into a bill (after OK, whose checks they passed). The fields of the
    // panel that the transport type does not use keep their values.
    void copio_en(TAmparoConocimiento* c) const;
    // The code of the selected transport type (the catalogue's code for no name when none).
    int tipo_elegido() const;

public slots:
    // The user picked another transport type: its panel and its defaults.
    void tipo_transporteChange();
    // "Aceptar": the arrival date must be a date while its panel shows; a transport type, and
    // with a DUA number its office and year, that the user gave must be ones a bill takes.
    void BitBtn1Click();

private:
    void muestro_paneles(bool conValoresPorDefecto);
    // A list that still shows what the bill stored, as no entry: left alone by the user.
    bool lista_intacta(const class QComboBox* lista) const;

    std::unique_ptr<Ui::Tconocimiento_amparo> ui;
    // The dialog shows a stored bill (and not a new one).
    bool m_cargado = false;
    // The bill as shown: a new one is blank.
    std::unique_ptr<TAmparoConocimiento> m_leido;
};
