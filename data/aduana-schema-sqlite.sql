-- Customs catalogue tables that the cover-request program reads but does not create
-- (embedded default: SQLite through the SQLite3 ODBC driver).
-- The program adds DUA00007R, bultos_referencias, DUA00007.codigo_pais and DUA00016.uc
-- at start-up; they are not here. tests/foundation/tst_DataSchemas.cpp checks
-- that both engines' files agree.

-- Customs offices; desde/hasta are validity dates as yyyyMMdd text.
create table DUA00002 (
    codigo integer not null primary key,
    nombre varchar(100),
    desde varchar(8),
    hasta varchar(8),
    amparo integer
);

-- Transport types.
create table DUA00003 (
    codigo integer not null primary key,
    nombre varchar(100),
    costo integer,
    terr integer
);

-- Identity document types; codigo_dgi is the tax authority's code.
create table DUA00006 (
    codigo integer not null primary key,
    nombre varchar(100),
    codigo_dgi integer
);

-- Countries; pais holds the two-letter code.
create table DUA00007 (
    codigo integer not null primary key,
    nombre varchar(100),
    codigo_latu integer,
    pais varchar(2),
    prefijo varchar(10),
    region integer,
    tipo integer
);

-- Two-letter country codes to country codes.
create table pais_iso_cod (
    pais varchar(10),
    codpais integer
);

-- Deposits; htoh is the one-letter kind ("D" deposit).
create table DUA00014 (
    codigo integer not null primary key,
    nombre varchar(100),
    htoh varchar(1),
    aduana integer,
    tarifa integer,
    defecto integer,
    direccion varchar(200),
    frontera integer,
    depo_zf integer,
    facturacion integer,
    desglose integer
);

-- Package types; a code may appear more than once (one row per external code).
create table DUA00016 (
    codigo varchar(10),
    nombre varchar(100),
    cod_externo varchar(100),
    granel integer
);

-- Commercial units; codigodna is the authority's code. The program creates a bare
-- table (codigo, nombre) only when the catalogue lacks it.
create table DUA00023 (
    codigo integer not null primary key,
    nombre varchar(200),
    codigodna varchar(10)
);
