#pragma once
// A station and its runs: who is sending from a data folder, known across its runs and under
// whatever machine name it ran, each run holding for its life a lock file and its journal of
// sends (DiarioDeEnvios.h).
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TDiario;

// Who is sending from here: a station is this account on this machine with its data folder,
// and keeps its mark across runs, so that a run started again knows a claim left by an earlier
// one. Each run has a mark of its own as well, and holds for its life a lock file and its
// journal, both locked before they take their names and both naming the run and its station,
// so that a claim of a run still alive is never taken for one that was interrupted, and a run of
// this data folder is known for this station's whatever name the machine had then.
class TEstacion {
public:
    // The station of this account, machine and data folder, for a new run.
    static std::shared_ptr<TEstacion> de_este_equipo();
    // A station of the given readable name and data folder, for a new run (several stations
    // in one process, as tests want them).
    TEstacion(const QString& nombre, const QString& carpeta);
    ~TEstacion();
    TEstacion(const TEstacion&) = delete;
    TEstacion& operator=(const TEstacion&) = delete;

    // "account@machine", as messages name it.
    const QString& nombre() const { return m_nombre; }
    // Station and run, as a claim stores it (at most 40 characters).
    const QString& marca() const { return m_marca; }
    // Whether a claim's mark is this station's, of this run or of another.
    bool es_mia(const QString& marca) const;
    // Whether the run that made a mark of this station is still running.
    bool ejecucion_viva(const QString& marca) const;
    // What this data folder knows of the run of a mark: whether it is a run of this folder (its
    // lock or its journal is here, whatever name the machine had), whether its lock is held
    // (it runs), whether its journal is (its run, or a later run finishing it, holds it), and
    // its station's name. Asking changes nothing.
    struct TCorrida {
        bool deEstaCarpeta = false;
        bool viva = false;
        bool diarioBloqueado = false;
        QString nombre;
    };
    TCorrida corrida(const QString& marca) const;
    // Whether the run of a mark left its lock or its journal in this station's folder and still
    // lives.
    bool corrida_viva(const QString& marca) const;
    // The station marks of the runs of this data folder: this station's, and those it had under
    // other machine names.
    QStringList estaciones_de_la_carpeta() const;
    // Where this station keeps its journals, its kept answers and its runs' lock files.
    const QString& carpeta() const { return m_carpeta; }
    // This run's journal of its sends.
    TDiario& diario() const { return *m_diario; }
    // The sends of this run under way, by data source, request and message number: a claim
    // of this run that none of them holds belongs to a send that is over.
    void en_curso(const QString& base, int codigo, int mensaje, bool sigue);
    bool esta_en_curso(const QString& base, int codigo, int mensaje) const;
    // The claims this run took and did not see end: while one may stand, the run's journal
    // outlives the run, since it proves what the claim's send did. A claim taken writes its
    // entry in the run's journal before it commits: false, with the reason, when it could not
    // be written (the claim must not commit).
    bool reclamado(const QString& base, int codigo, int mensaje, bool sigue,
                   QString* error = nullptr);

private:
    void marco(QSet<QString>& conjunto, const QString& base, int codigo, int mensaje, bool sigue);
    QString m_nombre;
    QString m_carpeta;
    QString m_marcaEstacion;
    QString m_marca;
    int m_fd = -1;
    std::unique_ptr<TDiario> m_diario;
    mutable std::mutex m_m;
    QSet<QString> m_enCurso;
    QSet<QString> m_reclamos;
};

namespace corridas {
// Where the runs of a data folder keep their lock files.
QString carpeta_de_ejecuciones(const QString& carpeta);
// The run's part of a claim's mark.
QString corrida_de(const QString& marca);
// Whether another open file holds the lock of the file at `ruta` (its run lives); its first
// bytes when asked.
bool bloqueado(const QString& ruta, QByteArray* contenido = nullptr);
} // namespace corridas
