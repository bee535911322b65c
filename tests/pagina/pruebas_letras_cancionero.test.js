// Las funciones puras de la vista de letras y del cancionero, bajo node: los
// guiones de la página se cargan en un contexto propio con un documento mínimo.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const zlib = require('zlib');

const GUIONES = path.resolve(__dirname, '..', '..', 'interfaz_escritorio', 'guiones');

function cargarGuion(nombre) {
    const modulo = { exports: {} };
    const contexto = vm.createContext({
        module: modulo, window: {}, console, TextDecoder, DOMParser: undefined, Blob, Response,
        document: { addEventListener() {} }, setTimeout: () => 0, clearTimeout() {},
        llamarSiExiste() {}, escribirTexto() {}, modoMostrarAcordes: true, acordesPistaActual: []
    });
    vm.runInContext(fs.readFileSync(path.join(GUIONES, nombre), 'utf8'), contexto, { filename: nombre });
    return modulo.exports;
}

// Los valores del otro contexto llevan otros prototipos: se comparan en JSON.
const plano = (x) => JSON.parse(JSON.stringify(x));
const letras = cargarGuion('letras.js');
const cancionero = cargarGuion('cancionero.js');

test('líneas de sólo acordes: una palabra suelta no es acorde; 15 acordes tampoco', () => {
    const casos = [
        ['A', false], ['  A', true], ['A7', true], ['Am', true], ['Si', false], ['Sol7', true],
        ['Intro: Am F C G', true], ['Am - F | C / G', true], ['Estribillo:', false], ['', false], ['   ', false],
        ['La luna sale', false], ['(Am) F,', true], ['C G Am F C G Am F C G Am F C G', true],
        ['C G Am F C G Am F C G Am F C G Am', false], ['Em6/9       A#dim7', true], ['Do Re Mi Fa', true],
        ['H7', false]
    ];
    for (const [linea, esperado] of casos) assert.equal(cancionero.esLineaSoloAcordesLaCuerda(linea), esperado, JSON.stringify(linea));
    assert.equal(cancionero.tieneFormatoLaCuerdaDosLineas('Am  F\nUna línea'), false);
    assert.equal(cancionero.tieneFormatoLaCuerdaDosLineas('Am  F\nUna línea\nC  G\nOtra'), true);
    assert.equal(cancionero.esTokenAcordeValido(''), false);
    assert.equal(cancionero.esTokenAcordeValido('[C#m7b5/G#]:'), true);
});

test('los trozos de una línea de acordes conservan sus columnas', () => {
    const t = cancionero.trozosLineaAcordes('   Em6/9       A#dim7 Xy');
    assert.deepEqual(plano(t), [{ texto: '   ' }, { acorde: 'Em6/9' }, { texto: '       ' }, { acorde: 'A#dim7' }, { texto: ' Xy' }]);
    assert.equal(t.map((x) => x.texto || x.acorde).join(''), '   Em6/9       A#dim7 Xy');
    assert.deepEqual(plano(cancionero.extraerAcordesUnicosDeTexto('Intro: Am F\nHola [C] y [Am] [Zz]\nAm  G')), ['Am', 'F', 'C', 'G']);
});

test('sellos LRC, Auto-BPM y sellado de líneas', () => {
    const sellos = [[75.5, '[01:15.50]'], [-3, '[00:00.00]'], [6000, '[100:00.00]'], [0.07, '[00:00.07]'], [59.999, '[00:59.99]']];
    for (const [s, esperado] of sellos) assert.equal(cancionero.formatearTiempoLrc(s), esperado, String(s));
    const texto = 'uno\n\ndos\n[00:09.00] tres';
    const tiempos = (bpm) => cancionero.espaciarTiemposPorBpm(texto, bpm).texto;
    assert.equal(tiempos(120), '[00:02.00] uno\n\n[00:04.00] dos\n[00:06.00] tres');
    assert.equal(tiempos(60), '[00:02.00] uno\n\n[00:06.00] dos\n[00:10.00] tres');
    assert.equal(tiempos(200), '[00:02.00] uno\n\n[00:04.00] dos\n[00:06.00] tres');
    assert.equal(cancionero.espaciarTiemposPorBpm(texto, 60).paso, 4);
    assert.equal(cancionero.sellarLinea('  hola ', '[00:01.00]'), '[00:01.00] hola');
    assert.equal(cancionero.sellarLinea('[00:05.00]   hola', '[00:01.00]'), '[00:01.00] hola');
});

test('nombre de archivo importado y nombre de la exportación', () => {
    assert.deepEqual(plano(cancionero.partirNombreArchivoCancion('Ana - Luna - Live.txt')), { artista: 'Ana', titulo: 'Luna - Live' });
    assert.deepEqual(plano(cancionero.partirNombreArchivoCancion('Luna.pdf')), { artista: null, titulo: 'Luna' });
});

test('el descompresor propio da lo mismo que zlib (fijo, dinámico y guardado)', () => {
    const texto = Buffer.from('La radio vieja canta sola en la cocina. '.repeat(40) + 'ñandú ☂', 'utf8');
    for (const opciones of [{ level: 9 }, { level: 0 }, { strategy: zlib.constants.Z_FIXED }]) {
        const comprimido = zlib.deflateRawSync(texto, opciones);
        assert.deepEqual(Buffer.from(cancionero.inflarCrudoPropio(new Uint8Array(comprimido))), texto);
    }
    assert.throws(() => cancionero.inflarCrudoPropio(new Uint8Array([0x07])));
});

test('LRC: sellos fuera de orden, interludio, líneas sin sello', () => {
    const g = letras.parsearLrcJs('[00:10.00] tercero\nsin sello\n[00:02.5]primero\n[00:05.00]\n[1:00.123] último');
    assert.deepEqual(plano(g.map((v) => v.tiempo)), [2.5, 5, 10, 60.123]);
    assert.equal(g[0].texto, 'primero');
    assert.equal(g[1].texto, '— 🎵 Interludio Instrumental 🎵 —');
    assert.equal(g[1].esInstrumental, true);
    assert.deepEqual(plano(letras.parsearLrcJs(null)), []);
    assert.equal(letras.indiceVersoActivo(g, 1), -1);
    assert.equal(letras.indiceVersoActivo(g, 5), 1);
    assert.equal(letras.indiceVersoActivo(g, 600), 3);
});

test('prueba de letra completa y limpieza fonética', () => {
    assert.equal(letras.esLetraCompletaEnCache(''), false);
    assert.equal(letras.esLetraCompletaEnCache('   '), false);
    assert.equal(letras.esLetraCompletaEnCache('🎹 Clave: Am\nguía'), false);
    assert.equal(letras.esLetraCompletaEnCache('🎹 Clave: Am\nX-SAMPA'), true);
    assert.equal(letras.esLetraCompletaEnCache('una línea'), true);
    assert.equal(letras.esLetraCompletaEnCache(Array(9).fill('🎹 Clave: Am').join('\n')), true);
    assert.equal(letras.limpiarFonemasSinteticos('hola /o.la/ mundo (X-SAMPA Vocal Sync)'), 'hola mundo');
    assert.equal(letras.limpiarFonemasSinteticos('Cantando suave sobre Am → F'), 'Progresión Am → F');
    assert.equal(letras.limpiarFonemasSinteticos('Luna — luna'), 'Luna');
    assert.deepEqual(plano(letras.partirSelloLinea(' [00:01.50]  hola ')), { sello: '[00:01.50]', texto: 'hola' });
});
