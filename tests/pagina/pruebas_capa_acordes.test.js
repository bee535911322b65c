// La capa de acordes de la suite del músico en Chromium contra el programa de
// verdad: "Viento del Sur" tiene un ".lrc" al lado y un análisis guardado con
// acordes en la base (sembrado con el programa parado, para que ningún análisis
// propio lo pise). Las líneas de acordes sobre los versos, el panel con los
// grados romanos en la tonalidad de la canción, la ventanita con su
// consonancia, la notación y la transposición; en el teléfono (sin IPC) un
// acorde va a "/api/sonar_acorde" y el programa lo locuta.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const PLAZO_MS = 30000;
const TITULO = 'Viento del Sur';
const LRC = '[00:01.00] Sube el humo del fogón\n[00:06.00] Baja el viento por la piedra\n' +
    '[00:11.00] Y la tarde se hace lenta\n[00:16.00] Vuelve el río a su canción\n';
// El análisis guardado: La menor, con los pasos como los escribe el analizador.
const ACORDES = [[0.5, 'Am7', [9, 0, 4, 7]], [3.0, 'F', [5, 9, 0]], [6.5, 'C', [0, 4, 7]], [9.0, 'G', [7, 11, 2]],
    [11.5, 'Dm', [2, 5, 9]], [14.0, 'E7', [4, 8, 11, 2]], [16.5, 'Am7', [9, 0, 4, 7]], [19.0, 'F', [5, 9, 0]]];
const ACORDES_JSON = '[' + ACORDES.map(([t, c, pc]) => '{"t":' + t.toFixed(1) + ',"c":"' + c + '","pc":[' + pc.join(',') + ']}').join(',') + ']';

const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Guarda el análisis de la pista y la marca enriquecida (con el programa parado).
function sembrarAnalisis(base) {
    const guion = [
        'import sqlite3, sys, time',
        'c = sqlite3.connect(sys.argv[1])',
        'pid = c.execute("SELECT id FROM pistas WHERE titulo = ?", (sys.argv[2],)).fetchone()[0]',
        'c.execute("DELETE FROM analisis_musical WHERE pista_id = ?", (pid,))',
        'c.execute("INSERT INTO analisis_musical (pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, ' +
            'secciones_json, actualizado_timestamp) VALUES (?, 96.0, \'A Minor\', \'4/4\', 0, ?, \'[]\', ?)", ' +
            '(pid, sys.argv[3], int(time.time())))',
        'c.execute("UPDATE pistas SET enriquecido = 1 WHERE id = ?", (pid,))',
        'c.commit()'
    ].join('\n');
    execFileSync('python3', ['-c', guion, base, TITULO, ACORDES_JSON]);
}

// La biblioteca de prueba con el ".lrc"; una primera vuelta del programa crea la
// base e indexa, y con el programa parado se siembra el análisis.
const prueba = prepararPruebaPrograma({
    preparar: async (programa, ffmpeg) => {
        const viento = programa.crearBiblioteca(ffmpeg).find((p) => p.titulo === TITULO);
        fs.writeFileSync(viento.ruta.replace(/\.flac$/, '.lrc'), LRC);
        await programa.iniciar();
        assert.equal(await programa.detener(), 0);
        const base = [path.join(path.dirname(programa.ejecutable), 'biblioteca_ridazer.db'),
            path.join(programa.trabajo, 'biblioteca_ridazer.db')].find((b) => fs.existsSync(b));
        sembrarAnalisis(base);
    }
});

// La vista de letras de "Viento del Sur" con sus líneas de acordes; anota las
// peticiones de "/api/sonar_acorde".
async function abrirPagina({ movil = false } = {}) {
    const acordes = [];
    const { pagina, errores } = await prueba.abrirPagina({
        movil, escala: 2,
        antes: (contexto, p) => p.on('request', (r) => {
            if (r.url().includes('/api/sonar_acorde?')) acordes.push(new URL(r.url()).search);
        })
    });
    await pagina.evaluate((t) => {
        conmutarVista('lyrics');
        seleccionarPista(bibliotecaPistas.findIndex((p) => p.titulo === t));
    }, TITULO);
    await pagina.waitForSelector('#lyric-line-3 .lacuerda-chord-line', { timeout: PLAZO_MS });
    return { pagina, errores, acordes };
}

// Las fichas de acordes de cada verso, y si la línea queda encima del texto del verso.
const lineasDeVersos = (pagina) => pagina.$$eval('.lyrics-verse-item[data-idx]', (versos) => versos.map((v) => {
    const linea = v.querySelector('.lacuerda-chord-line');
    const texto = v.querySelector('.lyrics-main-verse');
    return {
        fichas: linea ? [...linea.querySelectorAll('.lacuerda-chord-token')].map((f) => f.textContent) : [],
        encima: !!linea && linea.getBoundingClientRect().bottom <= texto.getBoundingClientRect().top + 1
    };
}));
const tarjetas = (pagina) => pagina.$$eval('#lyrics-chords-grid .guitar-diagram-card', (ts) => ts.map((t) => ({
    acorde: t.dataset.chord,
    grado: (t.querySelector('.musico-badge-romano') || {}).textContent,
    pie: (t.querySelector('.guitar-diagram-pie') || {}).textContent
})));

describe('la capa de acordes sobre la letra', { skip: prueba.falta || false }, () => {
    test('líneas sobre los versos, panel con grados en La menor, ventanita con consonancia, notación y transposición', async () => {
        const { pagina, errores } = await abrirPagina();
        // Cada verso con los acordes de su ventana de tiempo, encima del texto.
        assert.deepEqual(await lineasDeVersos(pagina), [
            { fichas: ['Am7', 'F'], encima: true },   // 1 s: [0,5; 6]
            { fichas: ['C', 'G'], encima: true },     // 6 s: [5,5; 11]
            { fichas: ['Dm', 'E7'], encima: true },   // 11 s: [10,5; 16]
            { fichas: ['Am7', 'F'], encima: true }    // 16 s, el último: [15,5; 20]
        ]);
        // El panel: un diagrama por acorde distinto, su grado en La menor y la conducción al siguiente.
        assert.equal(await pagina.textContent('#lbl-tonalidad-romana-sidebar'), 'Key: A Menor');
        const panel = await tarjetas(pagina);
        assert.deepEqual(panel.map((t) => [t.acorde, t.grado]),
            [['Am7', 'i'], ['F', 'bVI'], ['C', 'bIII'], ['G', 'bVII'], ['Dm', 'iv'], ['E7', 'V7']]);
        assert.match(panel[5].pie, /^→ Am7: Δ\d+st/);
        assert.equal(await pagina.locator('#lyrics-chords-grid .guitar-diagram-card svg').count(), 6);
        // Sin el pivote, sin grados ni pie.
        await pagina.click('#chk-voice-leading-pivote');
        assert.deepEqual((await tarjetas(pagina)).map((t) => t.grado), Array(6).fill(undefined));
        await pagina.click('#chk-voice-leading-pivote');

        // Callado (una carga tardía no lo vuelve a poner a sonar): la letra deja de desplazarse.
        await prueba.programa.callar();
        await pagina.screenshot({ path: path.join(prueba.capturas, 'letras_capa_acordes_escritorio.png') });

        // Un acorde abre la ventanita junto al puntero, con su grado y su consonancia.
        await pagina.click('#lyric-line-0 .lacuerda-chord-token >> nth=0');
        await pagina.waitForSelector('#lacuerda-chord-popup', { state: 'visible' });
        assert.equal(await pagina.textContent('#lacuerda-popup-title'), 'Am7i • Tónica (Reposo)');
        const cuerpo = await pagina.textContent('#lacuerda-popup-body');
        assert.match(cuerpo, /Consonancia: \d+(\.\d)?% (Pura \/ Perfecta|Consonancia Dulce|Tensión Moderada|Disonancia \/ Rugosa)/);
        assert.match(cuerpo, /🔗 Hacia F: Δ\d+st (● Dedo Pivote: |Inversión sugerida: )/);
        const caja = await pagina.$eval('#lacuerda-chord-popup', (e) => e.getBoundingClientRect().toJSON());
        assert.ok(caja.left >= 16 && caja.right <= 1280 && caja.top >= 60, JSON.stringify(caja));
        await comun.dormir(300);
        await pagina.screenshot({ path: path.join(prueba.capturas, 'letras_capa_acordes_ventanita_escritorio.png') });
        // Un clic fuera la cierra, y Escape también (una tarjeta del panel la abre hacia la siguiente).
        // Fuera es la tonalidad del panel: el título de la letra puede quedar debajo de la
        // ventanita, que se abre encima del acorde.
        await pagina.click('#lbl-tonalidad-romana-sidebar');
        assert.equal(await pagina.isVisible('#lacuerda-chord-popup'), false);
        await pagina.click('#lyrics-chords-grid .guitar-diagram-card[data-chord="E7"]');
        assert.match(await pagina.textContent('#lacuerda-popup-body'), /🔗 Hacia Am7: Δ\d+st/);
        assert.equal(await pagina.textContent('#lacuerda-popup-title'), 'E7V7 • Dominante (Tensión)');
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#lacuerda-chord-popup'), false);

        // Notación latina y +2: Am7 se lee Sim7, y la tonalidad se mueve con ella.
        await pagina.click('#btn-notacion-cifrado');
        assert.equal(await pagina.textContent('#btn-notacion-cifrado'), 'Do»C');
        await pagina.click('#lyrics-chords-sidebar button:text-is("+1")');
        await pagina.click('#lyrics-chords-sidebar button:text-is("+1")');
        assert.equal(await pagina.textContent('#lbl-transposicion-semitonos'), '+2 st');
        assert.deepEqual((await lineasDeVersos(pagina))[0].fichas, ['Sim7', 'Sol']);
        assert.equal(await pagina.textContent('#lbl-tonalidad-romana-sidebar'), 'Key: Si Menor');
        assert.deepEqual((await tarjetas(pagina)).map((t) => [t.acorde, t.grado]).slice(0, 2), [['Sim7', 'i'], ['Sol', 'bVI']]);
        // Tope en +11 y vuelta a cero.
        for (let i = 0; i < 12; i++) await pagina.click('#lyrics-chords-sidebar button:text-is("+1")');
        assert.equal(await pagina.textContent('#lbl-transposicion-semitonos'), '+11 st');
        await pagina.click('#lyrics-chords-sidebar button:text-is("0")');
        await pagina.click('#lyrics-chords-sidebar button:text-is("−1")');
        assert.equal(await pagina.textContent('#lbl-transposicion-semitonos'), '-1 st');
        assert.deepEqual((await lineasDeVersos(pagina))[0].fichas, ['Sol#m7', 'Mi']);

        // El instrumento: botón activo, rótulos y diagramas de teclado en el panel.
        await pagina.click('#btn-inst-piano');
        assert.equal(await pagina.textContent('#lbl-instrumento-activo'), 'Piano / Teclado');
        assert.equal(await pagina.textContent('#lbl-sidebar-instrumento'), '🎹 Teclado');
        assert.deepEqual(await pagina.$$eval('.musico-round-btn.activo', (b) => b.map((x) => x.id)), ['btn-inst-piano']);
        assert.equal(await pagina.locator('#lyrics-chords-grid svg[viewBox="0 0 112 110"]').count(), 6);

        // Otra pista ya cargada y sin acordes propios: su progresión de relleno, no los de la anterior
        // ((4 + 4) mod 4 = 0: E5 A5 E5 B5 …).
        await pagina.click('#btn-inst-guitarra');
        await pagina.click('#lyrics-chords-sidebar button:text-is("0")');
        const otra = await pagina.evaluate(() => {
            pistaActivaGlobal = { id: 0, titulo: 'Otra', artista: 'Nadi', bpm: 100, acordes: [], lrc_sincronizado: false,
                letra_original: 'Primera línea de la otra canción\nSegunda línea de la otra canción' };
            cargarLetrasPistaActiva();
            const item = document.querySelector('#lyrics-scroll-container .lyrics-verse-item');
            return [...item.querySelectorAll('.lacuerda-chord-token')].map((f) => f.textContent);
        });
        assert.deepEqual(otra, ['Mi5', 'La5']);   // aún en notación latina

        // Acordes apagados: sin panel ni líneas.
        await pagina.click('#btn-lyrics-chords');
        assert.equal(await pagina.isVisible('#lyrics-chords-sidebar'), false);
        assert.equal(await pagina.locator('#lyrics-scroll-container .lacuerda-chord-line').count(), 0);
        assert.deepEqual(errores, []);
    });

    test('en el teléfono (sin IPC) un acorde va a "/api/sonar_acorde" y el programa lo locuta', async () => {
        const { pagina, errores, acordes } = await abrirPagina({ movil: true });
        await prueba.programa.comando({ pause: true });
        const ancho = await pagina.$eval('#lyrics-chords-sidebar', (e) => e.getBoundingClientRect().width);
        assert.ok(ancho <= 390, 'el panel cabe en la pantalla: ' + ancho);
        await pagina.click('#lyric-line-1 .lacuerda-chord-token >> nth=1');
        await esperarQue(() => acordes.length === 1, 'la petición del acorde');
        assert.equal(acordes[0], '?acorde=G&art=0&cuerpo=0');
        await esperarQue(async () => (await prueba.programa.telemetria()).locucion_activa === true, 'la locución del acorde');
        assert.match(await pagina.textContent('#lacuerda-popup-body'), /Consonancia: \d+(\.\d)?%/);
        await comun.dormir(300);
        await pagina.screenshot({ path: path.join(prueba.capturas, 'letras_capa_acordes_telefono.png') });
        assert.deepEqual(errores, []);
    });
});
