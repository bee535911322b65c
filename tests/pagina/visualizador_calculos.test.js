// Los cálculos del visor bajo node (sin navegador): las 48 bandas de Bark del
// sondeo sobre los 31 tercios de octava, la balística de las agujas, los
// disparos de los osciloscopios, la correlación del goniómetro, el tamaño de la
// matriz de LED y los textos de las lecturas.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const v = require(path.resolve(__dirname, '..', '..', 'interfaz_escritorio', 'guiones', 'visualizador_calculos.js'));

// La escala de Zwicker escrita aquí otra vez, para no comprobar la página consigo misma.
const zwicker = (f) => 13 * Math.atan(0.00076 * f) + 3.5 * Math.atan(Math.pow(f / 7500, 2));
const Z0 = zwicker(20);
const Z47 = zwicker(20000);
const centro = (b) => 1000 * Math.pow(2, (b - 17) / 3);

test('Bark a tercios: una rampa en la escala de Bark da la posición de cada centro en esa escala', () => {
    // Banda i de Bark con nivel i/47: lo que vale un tercio es dónde cae su centro entre 20 Hz y 20 kHz.
    const rampa = Array.from({ length: 48 }, (_, i) => i / 47);
    const tercios = v.barkATercios(rampa, new Float32Array(31));
    for (let b = 0; b < 31; b++) {
        const esperado = Math.min(1, Math.max(0, (zwicker(centro(b)) - Z0) / (Z47 - Z0)));
        assert.ok(Math.abs(tercios[b] - esperado) < 2e-3, 'tercio ' + b + ': ' + tercios[b] + ' ≠ ' + esperado);
    }
    // Los extremos: 19,7 Hz cae antes de la banda 0 y 20,2 kHz después de la 47.
    assert.equal(tercios[0], 0);
    assert.equal(tercios[30], 1);
});

test('Bark a tercios: un tono de 1 kHz queda en el tercio de 1 kHz y no se esparce lejos', () => {
    // El nivel de cada banda de Bark decae con la distancia (en Bark) a 1 kHz.
    const zTono = zwicker(1000);
    const bark = Array.from({ length: 48 }, (_, i) => {
        const z = Z0 + (Z47 - Z0) * i / 47;
        return Math.max(0, 1 - Math.abs(z - zTono) / 1.5);
    });
    const tercios = Array.from(v.barkATercios(bark, new Float32Array(31)));
    const mayor = tercios.indexOf(Math.max(...tercios));
    assert.equal(mayor, 17, 'el más alto es el de 1 kHz: ' + tercios.map((x) => x.toFixed(2)).join(' '));
    assert.ok(tercios[17] > 0.9);
    assert.equal(tercios[10], 0, '200 Hz sin nada');
    assert.equal(tercios[25], 0, '6,3 kHz sin nada');
    // Copiadas tal cual (las 31 primeras de Bark), el tono caía en otro tercio.
    assert.notEqual(bark.slice(0, 31).indexOf(Math.max(...bark.slice(0, 31))), 17);
});

test('Bark a tercios: valores fuera de rango, listas cortas, vacías y de 31', () => {
    const casos = [
        ['sin datos', [], new Array(31).fill(0)],
        ['ya en tercios', Array.from({ length: 31 }, (_, i) => i / 30), Array.from({ length: 31 }, (_, i) => i / 30)],
        ['todo 2 se acota a 1', new Array(48).fill(2), new Array(31).fill(1)],
        ['NaN, negativos y null a 0', new Array(48).fill(null).map((_, i) => [NaN, -1, null][i % 3]), new Array(31).fill(0)]
    ];
    for (const [nombre, entrada, esperado] of casos) {
        const d = new Float32Array(31).fill(0.5);
        v.barkATercios(entrada, d);
        for (let b = 0; b < 31; b++) assert.ok(Math.abs(d[b] - esperado[b]) < 1e-6, nombre + ' en ' + b + ': ' + d[b]);
    }
    // Una lista de 24 (pares de Bark) se reparte igual de 20 Hz a 20 kHz.
    const d = v.barkATercios(new Array(24).fill(0.25), new Float32Array(31));
    assert.ok(d.every((x) => Math.abs(x - 0.25) < 1e-6));
});

test('agujas: ante un escalón suben, se pasan un poco, se asientan y nunca pasan de 1,20', () => {
    const dt = 1 / 60;
    for (const objetivo of [0.5, 1.0, 1.15]) {
        const e = new Float64Array(2);
        let maximo = 0;
        const recorrido = [];
        for (let k = 0; k < 120; k++) {
            recorrido.push(v.pasoAguja(e, 0, objetivo, dt));
            maximo = Math.max(maximo, e[0]);
            assert.ok(e[0] <= v.AGUJA_TOPE && e[0] >= 0);
        }
        assert.ok(recorrido[3] > 0.5 * objetivo, 'sube rápido hacia ' + objetivo + ': ' + recorrido[3]);
        if (objetivo < 1.1) assert.ok(maximo > objetivo * 1.02, 'se pasa del objetivo ' + objetivo + ': ' + maximo);
        assert.ok(Math.abs(e[0] - objetivo) < 0.005, 'se asienta en ' + objetivo + ': ' + e[0]);
    }
    // Un objetivo por encima del tope: se queda en 1,20 con la velocidad a cero.
    const e = new Float64Array(2);
    for (let k = 0; k < 60; k++) v.pasoAguja(e, 0, 5, dt);
    assert.equal(e[0], 1.2);
    assert.equal(e[1], 0);
    // Y al caer a 0 no pasa por debajo del tope inferior.
    for (let k = 0; k < 120; k++) { v.pasoAguja(e, 0, 0, dt); assert.ok(e[0] >= 0); }
    assert.ok(e[0] < 0.005);
    // El paso se acota a 33 ms: un cuadro de medio segundo no la dispara.
    const lenta = new Float64Array(2), acotada = new Float64Array(2);
    v.pasoAguja(lenta, 0, 1, 0.5);
    v.pasoAguja(acotada, 0, 1, 0.033);
    assert.deepEqual(Array.from(lenta), Array.from(acotada));
});

// Onda intercalada con el canal izquierdo `izq` y el derecho `der` (funciones del par).
const onda = (pares, izq, der) => {
    const o = new Float32Array(2 * pares);
    for (let k = 0; k < pares; k++) { o[2 * k] = izq(k); o[2 * k + 1] = der(k); }
    return o;
};

test('disparo del osciloscopio: histéresis y límite del 45 %', () => {
    const casos = [
        // Empieza en la cresta: se arma en el valle y dispara en la subida siguiente (par 64 de un seno de 64).
        ['seno desde la cresta', onda(256, (k) => Math.cos(2 * Math.PI * k / 64), () => 0), 64 - 16 + 1],
        // Un ruido de ±0,005 nunca arma.
        ['ruido bajo la histéresis', onda(256, (k) => (k % 2 ? 0.005 : -0.005), () => 0), 0],
        // Arma en −0,02 pero la subida llega a 0,006 (< 0,008): no dispara hasta el 0,01.
        ['subida pequeña no cuenta', onda(256, (k) => [0.3, -0.02, 0.006, -0.02, 0.01, 0.2][k] ?? 0.2, () => 0), 4],
        // El cruce cae pasado el 45 % de los pares: sin disparo.
        ['cruce tardío', onda(100, (k) => (k < 50 ? -0.5 : 0.5), () => 0), 0]
    ];
    for (const [nombre, o, esperado] of casos) assert.equal(v.disparoOsciloscopio(o, o.length / 2), esperado, nombre);
    // El de la matriz: primer cruce (anterior ≤ 0, propio > 0,005) en el primer 40 %, sin histéresis.
    assert.equal(v.disparoMatriz(onda(100, (k) => (k < 10 ? -0.001 : 0.006), () => 0), 100), 10);
    assert.equal(v.disparoMatriz(onda(100, (k) => (k < 45 ? -0.5 : 0.5), () => 0), 100), 0);
});

test('correlación del goniómetro: idénticos +1, invertidos −1, un solo canal 0, silencio +1', () => {
    const s = (k) => 0.6 * Math.sin(k / 5);
    const casos = [
        ['idénticos', onda(256, s, s), 1],
        ['invertidos', onda(256, s, (k) => -s(k)), -1],
        ['sólo izquierdo', onda(256, s, () => 0), 0],
        ['silencio', onda(256, () => 0, () => 0), 1],
        ['casi silencio', onda(256, () => 0.0001, () => 0.0001), 1]
    ];
    for (const [nombre, o, esperado] of casos) {
        assert.ok(Math.abs(v.correlacionGoniometro(o, 256) - esperado) < 1e-4, nombre);
    }
});

test('matriz de LED: paso de 7 a 11 píxeles, en blanco si no caben 4 × 8', () => {
    const casos = [
        [1280, 880, [11, 114, 76]],
        [390, 600, [7, 53, 78]],
        [700, 500, [7, 97, 64]],
        [40, 400, [7, 0, 0]],       // 3 columnas
        [800, 90, [7, 0, 0]]        // 6 filas
    ];
    for (const [w, h, esperado] of casos) {
        assert.deepEqual(Array.from(v.tamanoMatriz(w, h, new Int32Array(3))), esperado, w + '×' + h);
    }
});

test('lecturas: barras de nivel, tiempo restante y chip ASW', () => {
    const barras = [[1, true, 100], [0.5, true, (20 * Math.log10(0.5) + 42) / 42 * 100], [0.0079, true, 0],
        [0.0001, true, 0], [0.00005, true, 0], [0.9, false, 0], [NaN, true, 0], [3, true, 100]];
    for (const [pico, sonando, esperado] of barras) {
        assert.ok(Math.abs(v.anchoBarraNivel(pico, sonando) - esperado) < 1e-9, pico + ' ' + sonando);
    }
    assert.equal(v.textoTiempoRestante(65.437), '-01:05.43');
    assert.equal(v.textoTiempoRestante(0), '-00:00.00');
    assert.equal(v.textoTiempoRestante(-3), '-00:00.00');
    assert.equal(v.textoTiempoRestante(12), '-00:12.00');
    assert.equal(v.textoTiempoRestante(3599.999), '-59:59.99');
    const chips = [[70, false, 'ASW: 70% • 180° STAGE'], [65, false, 'ASW: 65% • WIDE STAGE'],
        [40, false, 'ASW: 40% • STEREO'], [15, false, 'ASW: 15% • FOCUS'], [88, true, 'ASW: 0% • DIRECT']];
    for (const [asw, silencioso, texto] of chips) assert.equal(v.textoChipAsw(asw, silencioso), texto);
});
