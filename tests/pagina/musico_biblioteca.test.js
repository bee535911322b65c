// Las bibliotecas y el baterista de la suite del músico bajo node: el atlas de
// 12 × 21 con sus filtros, la guía de acordes complejos, las escalas con sus
// posiciones en el mástil y los pasos del baterista con swing y relleno.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const ANGLO = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
// Lo que la página declara en su estado y en la teoría de acordes.
global.NOTAS_ANGLO_LIST = ANGLO;
global.NOTAS_LATIN_LIST = ['Do', 'Do#', 'Re', 'Re#', 'Mi', 'Fa', 'Fa#', 'Sol', 'Sol#', 'La', 'La#', 'Si'];
const GUIONES = path.resolve(__dirname, '..', '..', 'interfaz_escritorio', 'guiones');
const acordes = require(path.join(GUIONES, 'musico_acordes.js'));
Object.assign(global, acordes);
const bib = require(path.join(GUIONES, 'musico_biblioteca.js'));
const practica = require(path.join(GUIONES, 'musico_practica.js'));

const contar = (grupos) => grupos.reduce((n, g) => n + g.tarjetas.length, 0);

test('el atlas: 252 tarjetas con todo, y cada filtro recorta lo suyo', () => {
    const todas = bib.filtrarAtlasAcordes('TODAS', 'TODAS', '', false);
    assert.equal(todas.length, 12);
    assert.equal(contar(todas), 252);
    assert.equal(new Set(todas.flatMap((g) => g.tarjetas.map((t) => t.nombre))).size, 252);
    const casos = [
        // raíz, familia, búsqueda, latina, tarjetas
        ['C', 'TODAS', '', false, 21],
        ['TODAS', 'BASICOS', '', false, 36],
        ['TODAS', 'SEPTIMAS', '', false, 60],
        ['TODAS', 'SEXTAS_NOVENAS', '', false, 96],
        ['TODAS', 'SUS_ALT', '', false, 60],
        ['TODAS', 'TODAS', 'M7B5', false, 12],       // sin distinguir mayúsculas
        ['TODAS', 'TODAS', 'semidisminuido', false, 12],
        ['TODAS', 'TODAS', 'sol', true, 42],         // el nombre latino: Sol y Sol#
        ['TODAS', 'TODAS', 'sol', false, 0],
        ['A', 'SUS_ALT', 'aug', false, 1],
        ['B', 'BASICOS', 'zzz', false, 0],
        ['Xx', 'TODAS', '', false, 252]              // una raíz desconocida muestra todas
    ];
    for (const [raiz, familia, q, latina, n] of casos) {
        assert.equal(contar(bib.filtrarAtlasAcordes(raiz, familia, q, latina)), n, [raiz, familia, q, latina].join(' '));
    }
    assert.deepEqual(bib.filtrarAtlasAcordes('B', 'BASICOS', 'zzz', false), []);
    const c = bib.filtrarAtlasAcordes('C', 'SEPTIMAS', '', true)[0].tarjetas;
    assert.deepEqual(c.map((t) => t.visible), ['Do7', 'Dom7', 'Domaj7', 'Dom7b5', 'Dodim7']);
    assert.deepEqual(c.map((t) => t.nombre), ['C7', 'Cm7', 'Cmaj7', 'Cm7b5', 'Cdim7']);
});

test('la guía: 16 acordes en sus categorías y en orden, cada uno con textos y una forma de sus notas', () => {
    const g = bib.CATALOGO_ACORDES_COMPLEJOS;
    assert.deepEqual(g.map((a) => a.nombre), ['E7#9', 'D9', 'G13', 'E7b9', 'Cmaj9', 'C6/9', 'Cmaj7#11', 'Am9', 'Dm11',
        'Bm7b5', 'Em(maj7)', 'Cadd9', 'Dsus4', 'A7sus4', 'D/F#', 'F/G']);
    assert.deepEqual([...new Set(g.map((a) => a.categoria))],
        ['blues_rock', 'jazz_bossa', 'menores_modales', 'sus_add', 'slash_chords']);
    for (const a of g) {
        for (const k of ['titulo', 'categoriaLabel', 'formula', 'notas', 'composicion', 'utilizacion', 'tip']) {
            assert.ok(typeof a[k] === 'string' && a[k].length > 0, a.nombre + ' ' + k);
        }
        assert.ok(Array.isArray(a.generos) && a.generos.length > 0, a.nombre);
        // Las notas escritas son las del acorde, y la forma de guitarra no suena otras.
        const p = acordes.parsearAcordeMusical(a.nombre);
        const tonos = new Set(p.intervalos.map((i) => (p.clase + i) % 12));
        if (p.bajo) tonos.add(ANGLO.indexOf(p.bajo));
        const escritas = new Set(a.notas.split(' - ').map((n) => ANGLO.indexOf(n)));
        assert.deepEqual([...escritas].sort(), [...tonos].sort(), a.nombre + ' notas');
        const f = acordes.obtenerVoicingCompletoGuitarra(a.nombre);
        const suenan = f.frets.map((t, i) => (t < 0 ? null : ([40, 45, 50, 55, 59, 64][i] + t) % 12)).filter((x) => x !== null);
        assert.deepEqual(suenan.filter((x) => !tonos.has(x)), [], a.nombre + ' forma');
    }
});

test('las 14 escalas: numeradas de I a XIV, con un grado por semitono', () => {
    const claves = Object.keys(bib.CATALOGO_ESCALAS_GUITARRA);
    assert.deepEqual(claves, ['pentatonica_mayor', 'pentatonica_menor', 'blues', 'mayor_jonica', 'menor_eolica',
        'menor_armonica', 'menor_melodica', 'dorica', 'frigia', 'frigia_dominante', 'lidia', 'mixolidia', 'locria', 'disminuida']);
    const romanos = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII', 'XIII', 'XIV'];
    const semitonoDeGrado = (g) => {
        const base = { 1: 0, 2: 2, 3: 4, 4: 5, 5: 7, 6: 9, 7: 11 }[g.replace(/[#b]/g, '')];
        return (base + (g.startsWith('#') ? 1 : g.startsWith('b') ? -1 : 0) + 12) % 12;
    };
    claves.forEach((k, i) => {
        const e = bib.CATALOGO_ESCALAS_GUITARRA[k];
        assert.ok(e.titulo.startsWith(romanos[i] + '. '), e.titulo);
        assert.deepEqual(e.grados.map(semitonoDeGrado), e.semitonos, k);
        // La fórmula de tonos y semitonos suma una octava.
        const pasos = e.formula.split(' - ').map((p) => ({ T: 2, S: 1, '1½T': 3 })[p]);
        assert.equal(pasos.reduce((a, b) => a + b, 0), 12, k + ' ' + e.formula);
    });
    assert.equal(bib.CATALOGO_ESCALAS_GUITARRA.pentatonica_mayor.titulo, 'I. ESCALA PENTATÓNICA MAYOR');
    assert.deepEqual(bib.notasMidiEscala(9, 'pentatonica_menor'), [57, 60, 62, 64, 67, 69]);
});

test('las posiciones del mástil de cada raíz', () => {
    const fijas = (p) => [[1, 5], [2, 6], [p, p + 4], [p + 2, p + 6], [9, 13], [12, 16]];
    // raíz → p = (raíz − 7) mod 12, o 1 cuando da 0
    const casos = [[0, 5], [4, 9], [6, 11], [7, 1], [8, 1], [9, 2], [11, 4]];
    for (const [raiz, p] of casos) {
        const pos = bib.posicionesEscalaGuitarra(raiz);
        assert.deepEqual(pos.map((x) => [x.desde, x.hasta]), fijas(p), 'raíz ' + raiz);
        assert.deepEqual(pos.map((x) => x.cejuela), [true, false, false, false, false, false]);
    }
    assert.deepEqual(bib.posicionesEscalaGuitarra(9).map((x) => x.titulo), ['4ª Posición (Abierta / CAGED)', '5ª Posición',
        '1ª Posición (Fundamental)', '2ª Posición', '3ª Posición', '4ª Posición (Octava Alta)']);
});

test('las notas de una escala en una caja del mástil', () => {
    // La pentatónica de La entre los trastes 5 y 8: dos notas por cuerda, la caja de siempre.
    const notas = bib.notasEscalaEnMastil(9, 'pentatonica_menor', 5, 8, false);
    const porCuerda = [0, 1, 2, 3, 4, 5].map((c) => notas.filter((n) => n.cuerda === c).map((n) => n.traste));
    assert.deepEqual(porCuerda, [[5, 8], [5, 8], [5, 7], [5, 7], [5, 7], [5, 8]]);
    const raices = notas.filter((n) => n.esRaiz).map((n) => [n.cuerda, n.traste]);
    assert.deepEqual(raices, [[0, 5], [3, 7], [5, 5]]);
    assert.equal(notas.find((n) => n.cuerda === 0 && n.traste === 8).grado, 'b3');
    // Con la cejuela entran las cuerdas al aire que son de la escala (Mi mayor: Mi, Si, La, Mi).
    const alAire = bib.notasEscalaEnMastil(4, 'mayor_jonica', 1, 5, true).filter((n) => n.traste === 0);
    assert.deepEqual(alAire.map((n) => n.cuerda), [0, 1, 4, 5]);
    assert.deepEqual(bib.notasEscalaEnMastil(4, 'mayor_jonica', 1, 5, false).filter((n) => n.traste === 0), []);
    // El mástil dibuja un círculo por nota, la raíz en rojo, y escapa lo que escribe.
    const svg = bib.generarSvgMastilEscala(9, 'pentatonica_menor', 5, 8, { ancho: 390, alto: 158, notas: true, latina: true });
    assert.equal((svg.match(/<circle[^>]*fill="#DC2626"/g) || []).length, 3);
    assert.ok(svg.includes('>La<') && svg.includes('>Do<'));
    const completo = bib.generarSvgMastilEscala(0, 'mayor_jonica', 1, 17, { cejuela: true });
    assert.ok(completo.startsWith('<svg') && completo.includes('width="940"') && completo.includes('height="175"'));
});

test('el baterista: duración de los pasos con swing y golpes con relleno', () => {
    const casos = [
        // paso, bpm, swing %, ms
        [0, 120, 66, 178.6], [1, 120, 66, 71.4], [2, 120, 0, 125.0], [3, 110, 18, 120.4],
        [0, 10, 0, 375.0],           // tempo por debajo de 40: cuenta como 40
        [1, 220, 66, 38.9], [0, 220, 66, 97.4]
    ];
    for (const [paso, bpm, swing, ms] of casos) {
        assert.equal(Math.round(practica.duracionPasoGrooveMs(paso, bpm, swing) * 10) / 10, ms, [paso, bpm, swing].join(' '));
    }
    // Nunca menos de 30 ms.
    assert.equal(practica.duracionPasoGrooveMs(1, 2000, 66), 30);

    const P = practica.PATRONES_GROOVE_16;
    assert.deepEqual(Object.keys(P), ['rock', 'bossa', 'jazz', 'blues', 'reggae', 'metronomo']);
    for (const e of Object.values(P)) for (const fila of [e.kick, e.snare, e.hat]) assert.equal(fila.length, 16);
    const golpes = (estilo, n, fill) => practica.golpesPasoGroove(estilo, n, fill).golpes.map((g) => g.tipo + ' ' + g.acento).join(', ');
    assert.equal(golpes('rock', 0, true), 'kick 1.15, hat 1');
    assert.equal(golpes('rock', 4, true), 'snare 1, hat 1');
    assert.equal(golpes('rock', 10, true), 'kick 0.95, hat 0.65');
    assert.equal(golpes('metronomo', 16 * 5 + 4, true), 'hat 1');
    // Los cuatro últimos pasos del cuarto compás: redoble que crece y bombo al final.
    const fill = [60, 61, 62, 63].map((n) => practica.golpesPasoGroove('rock', n, true));
    assert.deepEqual(fill.map((r) => [r.compas, r.fill]), [[3, true], [3, true], [3, true], [3, true]]);
    assert.deepEqual(fill.map((r) => r.golpes.map((g) => g.tipo)), [['snare'], ['snare'], ['snare'], ['snare', 'kick']]);
    assert.deepEqual(fill.map((r) => Math.round(r.golpes[0].acento * 100) / 100), [0.85, 0.97, 1.09, 1.21]);
    // Sin relleno suena el estilo; y el compás vuelve a 1 después del cuarto.
    assert.equal(practica.golpesPasoGroove('rock', 60, false).fill, false);
    assert.equal(golpes('rock', 60, false), 'snare 1, hat 1');
    assert.equal(practica.golpesPasoGroove('rock', 64, true).compas, 0);
});
