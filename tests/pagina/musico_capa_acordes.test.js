// La capa de acordes sobre la letra bajo node: qué acordes lleva la línea de un
// verso (en línea, por la ventana de tiempo o por su índice), qué versos no la
// llevan, los blancos de la línea, la progresión de relleno, los acordes
// distintos del panel y la posición de la ventanita.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const c = require(path.resolve(__dirname, '..', '..', 'interfaz_escritorio', 'guiones', 'musico_capa_acordes.js'));

const PASOS = [{ t: 0.6, c: 'Am7' }, { t: 3.0, c: 'Am7' }, { t: 4.0, c: 'F' }, { t: 9.0, c: 'C' }, { t: 20.0, c: 'G' }];
const VERSO_LARGO = 'Sube el humo del fogón lento';   // 28 caracteres

test('versos sin línea de acordes: vacíos, marcas de la guía y rótulos de los dos primeros', () => {
    const sinLinea = [['', 5], ['   ', 5], ['🎵 Intro', 5], ['🎼 [Am] compás', 5], ['🎹 Clave: Am', 5], ['💿 Álbum', 5],
        ['Key: Am', 5], ['Tempo: 96', 5], ['Tonalidad: La menor', 5], ['Pulso: 4/4', 5], ['Intro: Am F', 5],
        ['Escucha atenta', 5], ['Viento del Sur — Andes Trío', 0], ['Clave Am Key: Am', 1], ['96 BPM', 1]];
    for (const [texto, i] of sinLinea) assert.equal(c.elegirAcordesVerso(texto, i, 1.0, 6.0, PASOS), null, texto);
    // El guion largo y los BPM sólo cuentan en los dos primeros versos.
    assert.notEqual(c.elegirAcordesVerso('— 🎵 Interludio Instrumental 🎵 —', 3, 10, 12, PASOS), null);
    assert.notEqual(c.elegirAcordesVerso('a 96 BPM', 2, 10, 12, PASOS), null);
});

test('la ventana de tiempo, el acorde en línea, el índice y los blancos', () => {
    const casos = [
        // verso, índice, inicio, fin → primero, segundo
        [VERSO_LARGO, 0, 1.0, 6.0, 'Am7', 'F'],          // [0.5, 6]: Am7 a 0.6 y el primer otro, F
        [VERSO_LARGO, 0, 1.1, 2.0, 'Am7', null],         // [0.6, 3.1]: sólo Am7 (la ventana dura al menos 2 s)
        [VERSO_LARGO, 4, 3.6, 8.0, 'F', null],           // 3.0 queda fuera (más de medio segundo antes)
        [VERSO_LARGO, 7, 12.0, 14.0, 'F', null],         // sin pasos en [11.5, 14]: el paso 7 mod 5
        [VERSO_LARGO, 2, 16.0, undefined, 'G', null],    // sin fin: inicio + 4 s → [15.5, 20]
        ['[G] ' + VERSO_LARGO, 0, 1.0, 6.0, 'G', 'Am7'], // el acorde en línea manda; el segundo es el primero distinto
        ['Verso corto', 0, 1.0, 6.0, 'Am7', null],       // 11 caracteres: sin segundo
        [VERSO_LARGO, 3, undefined, undefined, 'C', 'G'],// sin tiempo, índice impar y más de 26 caracteres
        [VERSO_LARGO, 2, undefined, undefined, 'F', null],
        ['Verso de veinte letras', 1, undefined, undefined, 'Am7', null]
    ];
    for (const [verso, i, ini, fin, primero, segundo] of casos) {
        const e = c.elegirAcordesVerso(verso, i, ini, fin, PASOS);
        assert.deepEqual([e.primero, e.segundo], [primero, segundo], verso + ' @' + ini);
    }
    assert.equal(c.elegirAcordesVerso(VERSO_LARGO, 0, 1.0, 6.0, []).primero, 'A5');
    // Blancos: min(max(2, ⌊0,16 × largo⌋), 10) delante y max(6, ⌊0,42 × largo⌋) entre los dos.
    for (const [largo, blancos, separacion] of [[5, 2, 6], [28, 4, 11], [90, 10, 37]]) {
        const e = c.elegirAcordesVerso('x'.repeat(largo), 5, 1.0, 6.0, PASOS);
        assert.deepEqual([e.blancos, e.separacion], [blancos, separacion], 'largo ' + largo);
    }
});

test('la progresión de relleno sale de las longitudes del título y del intérprete', () => {
    const p = c.acordesProvisionalesPista('Viento del Sur', 'Andes Trío');   // (14 + 10) mod 4 = 0
    assert.equal(p.length, 90);
    assert.deepEqual(p.slice(0, 7).map((x) => x.c), ['E5', 'A5', 'E5', 'B5', 'A5', 'E5', 'E5']);
    assert.equal(p[89].t, 267);
    assert.deepEqual(c.acordesProvisionalesPista('abc', 'de').slice(0, 2).map((x) => x.c), ['Am', 'F']);  // 5 mod 4
    assert.deepEqual(c.acordesProvisionalesPista(undefined, '').slice(0, 2).map((x) => x.c), ['E5', 'A5']); // 5 + 3
});

test('el panel toma hasta ocho nombres distintos en orden; la ventanita queda dentro de la ventana', () => {
    const pasos = ['C', 'G', 'C', 'Am', 'F', 'Dm', 'E7', 'G', 'Bb', 'A#', 'B', 'D'].map((x, i) => ({ t: i, c: x }));
    assert.deepEqual(c.acordesDistintosEnOrden(pasos, (x) => (x === 'Bb' ? 'A#' : x), 8),
        ['C', 'G', 'Am', 'F', 'Dm', 'E7', 'A#', 'B']);
    assert.deepEqual(c.posicionPopupAcorde(10, 100, 1280), { left: 16, top: 60 });
    assert.deepEqual(c.posicionPopupAcorde(600, 500, 1280), { left: 525, top: 305 });
    assert.deepEqual(c.posicionPopupAcorde(1270, 500, 1280), { left: 1090, top: 305 });
});
