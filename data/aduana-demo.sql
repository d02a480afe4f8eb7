-- A small demo customs catalogue. Plain INSERT statements, valid on SQLite and MariaDB.

-- Customs offices: valid from/to (yyyyMMdd), amparo 1 = takes cover requests.
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (1, 'MONTEVIDEO', '20000101', '20991231', 1);
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (2, 'COLONIA', '20000101', '20991231', 1);
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (4, 'FRAY BENTOS', '20000101', '20991231', 1);
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (8, 'RIVERA', '20000101', '20991231', 0);
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (10, 'AEROPUERTO DE CARRASCO', '20000101', '20991231', 1);
insert into DUA00002 (codigo, nombre, desde, hasta, amparo) values (15, 'NUEVA PALMIRA', '20000101', '20191231', 0);

-- Transport types: costo 1 = carries a cost, terr 1 = land transport.
insert into DUA00003 (codigo, nombre, costo, terr) values (1, 'MARITIMO', 1, 0);
insert into DUA00003 (codigo, nombre, costo, terr) values (2, 'FLUVIAL', 1, 0);
insert into DUA00003 (codigo, nombre, costo, terr) values (3, 'TERRESTRE', 1, 1);
insert into DUA00003 (codigo, nombre, costo, terr) values (4, 'AEREO', 1, 0);

-- Identity document types: 0 internal number, 2 identity card, 4 RUT.
insert into DUA00006 (codigo, nombre, codigo_dgi) values (0, 'NUMERO INTERNO', 4);
insert into DUA00006 (codigo, nombre, codigo_dgi) values (2, 'CEDULA DE IDENTIDAD', 3);
insert into DUA00006 (codigo, nombre, codigo_dgi) values (4, 'RUT', 2);

-- Countries: region 1 Mercosur, 2 the East.
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (845, 'URUGUAY', 858, 'UY', 'UY', 1, 1);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (32, 'ARGENTINA', 32, 'AR', 'AR', 1, 1);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (76, 'BRASIL', 76, 'BR', 'BR', 1, 1);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (600, 'PARAGUAY', 600, 'PY', 'PY', 1, 1);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (156, 'CHINA', 156, 'CN', 'CN', 2, 0);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (840, 'ESTADOS UNIDOS', 840, 'US', 'US', 0, 0);
insert into DUA00007 (codigo, nombre, codigo_latu, pais, prefijo, region, tipo) values (724, 'ESPAÑA', 724, 'ES', 'ES', 0, 0);

insert into pais_iso_cod (pais, codpais) values ('UY', 845);
insert into pais_iso_cod (pais, codpais) values ('AR', 32);
insert into pais_iso_cod (pais, codpais) values ('BR', 76);
insert into pais_iso_cod (pais, codpais) values ('PY', 600);
insert into pais_iso_cod (pais, codpais) values ('CN', 156);
insert into pais_iso_cod (pais, codpais) values ('US', 840);
insert into pais_iso_cod (pais, codpais) values ('ES', 724);

-- Deposits: htoh "D" deposit, "Z" free zone, "F" border crossing.
insert into DUA00014 (codigo, nombre, htoh, aduana, tarifa, defecto, direccion, frontera, depo_zf, facturacion, desglose) values (41, 'DEPOSITO DEMO', 'D', 1, 0, 1, 'Rambla 25 de Agosto 100, Montevideo', 0, 0, 0, 0);
insert into DUA00014 (codigo, nombre, htoh, aduana, tarifa, defecto, direccion, frontera, depo_zf, facturacion, desglose) values (42, 'DEPOSITO PUERTO', 'D', 1, 0, 0, 'Colon 1500, Montevideo', 0, 0, 0, 0);
insert into DUA00014 (codigo, nombre, htoh, aduana, tarifa, defecto, direccion, frontera, depo_zf, facturacion, desglose) values (60, 'ZONA FRANCA DEMO', 'Z', 2, 0, 0, 'Ruta 1 km 175, Colonia', 0, 1, 0, 0);
insert into DUA00014 (codigo, nombre, htoh, aduana, tarifa, defecto, direccion, frontera, depo_zf, facturacion, desglose) values (70, 'PASO DE FRONTERA RIVERA', 'F', 8, 0, 0, 'Av. Sarandi 600, Rivera', 1, 0, 0, 0);

-- Package types: granel 1 = bulk.
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('CAJ', 'CAJAS', 'CT', 0);
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('BUL', 'BULTOS', 'PK', 0);
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('PAL', 'PALLETS', 'PX', 0);
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('TAM', 'TAMBORES', 'DR', 0);
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('CNT', 'CONTENEDORES', 'CN', 0);
insert into DUA00016 (codigo, nombre, cod_externo, granel) values ('GRA', 'GRANEL', 'VR', 1);

-- Commercial units.
insert into DUA00023 (codigo, nombre, codigodna) values (1, 'UNIDAD', '01');
insert into DUA00023 (codigo, nombre, codigodna) values (2, 'KILOGRAMO', '02');
insert into DUA00023 (codigo, nombre, codigodna) values (3, 'LITRO', '03');
insert into DUA00023 (codigo, nombre, codigodna) values (5, 'DOCENA', '05');
insert into DUA00023 (codigo, nombre, codigodna) values (7, 'METRO CUBICO', '07');
