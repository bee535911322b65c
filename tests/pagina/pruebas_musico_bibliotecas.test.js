// El atlas de acordes con su guía, la biblioteca de escalas y el baterista de la
// suite del músico en Chromium contra el programa de verdad (sin canal IPC: los
// acordes van a "/api/sonar_acorde"); deja las capturas del atlas y de las
// escalas en el escritorio (1280 × 880) y en el teléfono (390 × 844).
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const PLAZO_MS = 30000;
const VACIO = 'No se encontraron acordes con ese filtro.';
const prueba = prepararPruebaPrograma();
const { falta: FALTA, capturas: CAPTURAS } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// La página en la vista de letras; `acordes` anota cada acorde pedido a
// "/api/sonar_acorde". Con `audioBloqueado` la página no puede crear ningún
// contexto de audio.
async function abrirPagina({ movil = false, audioBloqueado = false } = {}) {
    const acordes = [];
    const abierta = await prueba.abrirPagina({ movil, escala: 2, antes: async (contexto, pagina) => {
        if (audioBloqueado) {
            await contexto.addInitScript(() => {
                const bloqueado = function () { throw new Error('NotAllowedError: audio bloqueado'); };
                window.AudioContext = bloqueado;
                window.webkitAudioContext = bloqueado;
            });
        }
        pagina.on('request', (r) => {
            if (r.method() === 'GET' && r.url().includes('/api/sonar_acorde?')) acordes.push(new URL(r.url()).searchParams.get('acorde'));
        });
    } });
    await abierta.pagina.evaluate(() => conmutarVista('lyrics'));
    return { ...abierta, acordes };
}

// El reloj falso de la página, parado: el tiempo avanza solo con runFor.
async function relojDetenido(pagina) {
    const ahora = Date.now();
    await pagina.clock.install({ time: ahora });
    await pagina.clock.pauseAt(ahora + 1000);
}

const texto = (pagina, selector) => pagina.textContent(selector);
const cuantas = (pagina, selector) => pagina.locator(selector).count();

describe('el atlas de acordes y la guía', { skip: FALTA || false }, () => {
    test('"TODAS" da 252 tarjetas; raíz, familia y búsqueda filtran; sin nada queda el aviso tras el banner', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => alternarPanelMusico('acordes'));
        assert.equal(await pagina.isVisible('#musico-panel-acordes'), true);
        assert.equal(await cuantas(pagina, '#body-biblioteca-acordes .atlas-tarjeta'), 252);
        assert.deepEqual(await pagina.$$eval('#body-biblioteca-acordes .atlas-grupo-titulo', (t) => t.map((e) => e.textContent)).then((l) => [l.length, l[0], l[11]]),
            [12, 'TONALIDAD C (C)', 'TONALIDAD B (B)']);
        assert.deepEqual(await pagina.$$eval('#bar-raices-acordes .musico-chip-nota', (b) => b.map((e) => e.textContent)).then((l) => [l.length, l[0], l[1]]),
            [13, 'Todas (12)', 'C']);
        // Cada tarjeta: nombre, cualidad y su diagrama de 102 × 118.
        const primera = await pagina.$eval('#body-biblioteca-acordes .atlas-tarjeta', (e) => ({
            acorde: e.dataset.chord, nombre: e.querySelector('.atlas-tarjeta-nombre').textContent,
            label: e.querySelector('.atlas-tarjeta-label').textContent, svg: [e.querySelector('svg').getAttribute('width'), e.querySelector('svg').getAttribute('height')]
        }));
        assert.deepEqual(primera, { acorde: 'C', nombre: 'C', label: 'Mayor', svg: ['102', '118'] });
        // La hoja de estilo de la suite está entera: las tarjetas van en rejilla.
        assert.equal(await pagina.$eval('#body-biblioteca-acordes .atlas-rejilla', (e) => getComputedStyle(e).display), 'grid');

        await pagina.click('#bar-raices-acordes .musico-chip-nota[data-raiz="A"]');
        assert.equal(await cuantas(pagina, '#body-biblioteca-acordes .atlas-tarjeta'), 21);
        assert.equal(await pagina.getAttribute('#bar-raices-acordes .musico-chip-nota.activo', 'data-raiz'), 'A');
        await pagina.selectOption('#select-familia-acordes', 'SEPTIMAS');
        assert.deepEqual(await pagina.$$eval('#body-biblioteca-acordes .atlas-tarjeta', (t) => t.map((e) => e.dataset.chord)),
            ['A7', 'Am7', 'Amaj7', 'Am7b5', 'Adim7']);
        await pagina.fill('#input-buscar-acorde-bib', 'zzz');
        assert.equal(await cuantas(pagina, '#body-biblioteca-acordes .atlas-tarjeta'), 0);
        assert.deepEqual(await pagina.$$eval('#body-biblioteca-acordes > *', (h) => h.map((e) => e.className)),
            ['atlas-banner-guia', 'atlas-vacio']);
        assert.equal(await texto(pagina, '#body-biblioteca-acordes .atlas-vacio'), VACIO);
        // La búsqueda mira el nombre y la cualidad, sin distinguir mayúsculas.
        await pagina.click('#bar-raices-acordes .musico-chip-nota[data-raiz="TODAS"]');
        await pagina.selectOption('#select-familia-acordes', 'TODAS');
        await pagina.fill('#input-buscar-acorde-bib', 'SEMIDISMINUIDO');
        assert.equal(await cuantas(pagina, '#body-biblioteca-acordes .atlas-tarjeta'), 12);
        // Un texto con marcado no entra como marcado.
        await pagina.fill('#input-buscar-acorde-bib', '<img src=x onerror="window.__inyectado=1">');
        assert.equal(await cuantas(pagina, '#musico-panel-acordes img'), 0);
        assert.equal(await texto(pagina, '#body-biblioteca-acordes .atlas-vacio'), VACIO);
        await pagina.fill('#input-buscar-acorde-bib', '');

        // En notación latina, los nombres y los grupos cambian; el acorde que suena es el mismo.
        await pagina.evaluate(() => { usarNotacionLatinaAcordes = true; renderizarBibliotecaCompletaAcordes(); });
        assert.equal(await texto(pagina, '#body-biblioteca-acordes .atlas-grupo-titulo'), 'TONALIDAD Do (C)');
        assert.equal(await texto(pagina, '#body-biblioteca-acordes .atlas-tarjeta[data-chord="Cm7"] .atlas-tarjeta-nombre'), 'Dom7');
        await pagina.fill('#input-buscar-acorde-bib', 'sol#');
        assert.equal(await cuantas(pagina, '#body-biblioteca-acordes .atlas-tarjeta'), 21);
        await pagina.evaluate(() => { usarNotacionLatinaAcordes = false; });
        await pagina.fill('#input-buscar-acorde-bib', '');
        assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
        assert.deepEqual(errores, []);
    });

    test('un clic en una tarjeta suena el acorde, lo inserta en la hoja del editor y avisa', async () => {
        const { pagina, errores, acordes } = await abrirPagina();
        await pagina.evaluate(() => {
            const a = document.getElementById('editor-textarea-contenido');
            a.value = 'Verso uno\nVerso dos';
            a.setSelectionRange(10, 10);
        });
        await pagina.evaluate(() => alternarPanelMusico('acordes'));
        await pagina.click('#body-biblioteca-acordes .atlas-tarjeta[data-chord="Am7"]');
        await esperarQue(() => acordes.length === 1, 'la petición del acorde');
        assert.deepEqual(acordes, ['Am7']);
        assert.equal(await pagina.inputValue('#editor-textarea-contenido'), 'Verso uno\n[Am7]Verso dos');
        assert.equal(await texto(pagina, '#ridazer-toast'), '🎸 Acorde Am7 reproducido');
        // Con el cursor al principio va al final.
        await pagina.evaluate(() => document.getElementById('editor-textarea-contenido').setSelectionRange(0, 0));
        await pagina.click('#body-biblioteca-acordes .atlas-tarjeta[data-chord="F#sus4"]');
        assert.equal(await pagina.inputValue('#editor-textarea-contenido'), 'Verso uno\n[Am7]Verso dos[F#sus4]');
        await esperarQue(() => acordes.length === 2, 'la segunda petición');
        assert.equal(acordes[1], 'F#sus4');
        assert.deepEqual(errores, []);
    });

    test('la guía: 16 acordes, filtros por categoría, escuchar e insertar', async () => {
        const { pagina, errores, acordes } = await abrirPagina();
        await pagina.evaluate(() => alternarPanelMusico('acordes'));
        await pagina.click('#body-biblioteca-acordes .atlas-banner-btn');
        assert.equal(await pagina.isVisible('#body-guia-acordes-complejos'), true);
        assert.equal(await pagina.isVisible('#body-biblioteca-acordes'), false);
        assert.equal(await pagina.isVisible('#controles-atlas-acordes'), false);
        assert.match(await pagina.getAttribute('#tab-acordes-guia', 'class'), /activo/);
        assert.equal(await texto(pagina, '.guia-heroe-titulo'), 'GUÍA MAGISTRAL: COMPOSICIÓN & UTILIZACIÓN DE ACORDES COMPLEJOS');
        assert.equal(await cuantas(pagina, '.guia-teoria-tarjeta'), 3);
        assert.deepEqual(await pagina.$$eval('.guia-filtro-btn', (b) => b.map((e) => e.dataset.categoria)),
            ['TODAS', 'blues_rock', 'jazz_bossa', 'menores_modales', 'sus_add', 'slash_chords']);
        assert.equal(await texto(pagina, '.guia-filtro-btn[data-categoria="TODAS"]'), 'Todos (16 Acordes)');
        assert.equal(await cuantas(pagina, '.guia-tarjeta'), 16);
        await pagina.click('.guia-filtro-btn[data-categoria="slash_chords"]');
        assert.deepEqual(await pagina.$$eval('.guia-tarjeta', (t) => t.map((e) => e.dataset.chord)), ['D/F#', 'F/G']);
        const tarjeta = await pagina.$eval('.guia-tarjeta[data-chord="D/F#"]', (e) => ({
            formula: e.querySelector('.guia-formula').textContent, svg: e.querySelector('svg').getAttribute('width'),
            textos: e.querySelectorAll('.guia-texto').length, botones: Array.from(e.querySelectorAll('button'), (b) => b.textContent)
        }));
        assert.deepEqual(tarjeta, { formula: '3 (bajo) - 1 - 5', svg: '108', textos: 3, botones: ['🔊 Escuchar Rasgueo', '📥 Insertar en Letra'] });
        await pagina.click('.guia-tarjeta[data-chord="D/F#"] .guia-btn:not(.guia-btn-acento)');
        await esperarQue(() => acordes.length === 1, 'el rasgueo de la guía');
        assert.deepEqual(acordes, ['D/F#']);
        await pagina.click('.guia-tarjeta[data-chord="F/G"] .guia-btn-acento');
        assert.equal(await pagina.inputValue('#editor-textarea-contenido'), '[F/G]');
        await pagina.click('.guia-filtro-btn[data-categoria="TODAS"]');
        await pagina.click('#tab-acordes-atlas');
        assert.equal(await pagina.isVisible('#body-biblioteca-acordes'), true);
        assert.equal(await pagina.isVisible('#body-guia-acordes-complejos'), false);
        assert.deepEqual(errores, []);
    });

    test('capturas del atlas y de la guía, escritorio y teléfono', async () => {
        for (const movil of [false, true]) {
            const { pagina, errores } = await abrirPagina({ movil });
            await pagina.evaluate(() => alternarPanelMusico('acordes'));
            const caja = await pagina.$eval('#musico-panel-acordes', (e) => e.getBoundingClientRect().toJSON());
            assert.ok(caja.width <= (movil ? 390 : 1280) && caja.height > 300, JSON.stringify(caja));
            const sufijo = movil ? 'telefono' : 'escritorio';
            await pagina.screenshot({ path: path.join(CAPTURAS, 'musico_atlas_' + sufijo + '.png') });
            await pagina.evaluate(() => conmutarVistaAcordes('guia'));
            await pagina.screenshot({ path: path.join(CAPTURAS, 'musico_guia_acordes_' + sufijo + '.png') });
            assert.deepEqual(errores, []);
        }
    });
});

describe('la biblioteca de escalas', { skip: FALTA || false }, () => {
    test('raíces, 14 escalas, cabecera, mástil completo y seis cajas de posiciones; grados o notas', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => alternarPanelMusico('escalas'));
        assert.equal(await pagina.isVisible('#musico-panel-escalas'), true);
        assert.equal(await pagina.locator('#select-tipo-escala option').count(), 14);
        assert.deepEqual(await pagina.$$eval('#bar-raices-escalas .musico-chip-nota', (b) => b.map((e) => e.textContent)).then((l) => [l.length, l[0], l[7]]),
            [12, 'Do (C)', 'Sol (G)']);
        await pagina.click('#bar-raices-escalas .musico-chip-nota[data-raiz="A"]');
        await pagina.selectOption('#select-tipo-escala', 'pentatonica_menor');
        assert.equal(await texto(pagina, '.escala-titulo'), 'II. ESCALA PENTATÓNICA MENOR');
        assert.equal(await texto(pagina, '.escala-subtitulo'), 'Las 5 posiciones en el Mástil • Tonalidad: La (A)');
        assert.deepEqual(await pagina.$$eval('.escala-posicion-titulo', (t) => t.map((e) => e.textContent)), [
            '4ª Posición (Abierta / CAGED) • Trastes 1–5', '5ª Posición • Trastes 2–6', '1ª Posición (Fundamental) • Trastes 2–6',
            '2ª Posición • Trastes 4–8', '3ª Posición • Trastes 9–13', '4ª Posición (Octava Alta) • Trastes 12–16']);
        const svgCompleto = await pagina.$eval('.escala-mastil-completo svg', (s) => [s.getAttribute('width'), s.getAttribute('height')]);
        assert.deepEqual(svgCompleto, ['940', '175']);
        // El mástil entero (cuerdas al aire y trastes 1-17): cada La en rojo. Trastes del La por
        // cuerda, de la 1ª a la 6ª: 5 y 17; 10; 2 y 14; 7; al aire y 12; 5 y 17.
        const raices = await pagina.$$eval('.escala-mastil-completo svg circle[fill="#DC2626"]', (c) => c.length);
        assert.equal(raices, 10);
        const etiquetas = await pagina.$$eval('.escala-mastil-completo svg text', (t) => t.map((e) => e.textContent));
        assert.ok(etiquetas.includes('b3') && !etiquetas.includes('La'));
        await pagina.click('#btn-modo-etiqueta-escala');
        assert.equal(await texto(pagina, '#btn-modo-etiqueta-escala'), 'Ver: Notas (Do-Re-Mi)');
        const conNotas = await pagina.$$eval('.escala-mastil-completo svg text', (t) => t.map((e) => e.textContent));
        assert.ok(conNotas.includes('A') && conNotas.includes('C') && !conNotas.includes('b3'));
        await pagina.click('#btn-modo-etiqueta-escala');
        assert.equal(await texto(pagina, '#btn-modo-etiqueta-escala'), 'Ver: Grados (1-2-3)');
        // Tocar la escala no deja errores aunque el audio no arranque sin gesto.
        await pagina.click('#btn-tocar-escala');
        await comun.dormir(200);
        assert.deepEqual(errores, []);
    });

    test('capturas de las escalas, escritorio y teléfono', async () => {
        for (const movil of [false, true]) {
            const { pagina, errores } = await abrirPagina({ movil });
            await pagina.evaluate(() => { alternarPanelMusico('escalas'); seleccionarRaizEscala('A'); });
            const caja = await pagina.$eval('#musico-panel-escalas', (e) => e.getBoundingClientRect().toJSON());
            assert.ok(caja.width <= (movil ? 390 : 1280), JSON.stringify(caja));
            // La raíz elegida se ve en su barra, aunque la barra se deslice (teléfono).
            const visible = await pagina.$eval('#bar-raices-escalas', (barra) => {
                const b = barra.getBoundingClientRect();
                const c = barra.querySelector('.musico-chip-nota.activo').getBoundingClientRect();
                return c.left >= b.left - 1 && c.right <= b.right + 1;
            });
            assert.equal(visible, true);
            await pagina.screenshot({ path: path.join(CAPTURAS, 'musico_escalas_' + (movil ? 'telefono' : 'escritorio') + '.png') });
            assert.deepEqual(errores, []);
        }
    });
});

describe('el baterista de práctica', { skip: FALTA || false }, () => {
    test('con swing 66 % a 120 BPM los pasos duran 178,6 y 71,4 ms; puntos, compás y relleno (reloj falso)', async () => {
        const { pagina, errores } = await abrirPagina();
        await relojDetenido(pagina);
        await pagina.evaluate(() => alternarBarraGrooveMusico());
        assert.equal(await pagina.isVisible('#musico-groove-strip'), true);
        await pagina.fill('#inp-groove-bpm', '120');
        await pagina.dispatchEvent('#inp-groove-bpm', 'change');
        await pagina.$eval('#rng-groove-swing', (r) => { r.value = '66'; r.dispatchEvent(new Event('input')); });
        assert.equal(await texto(pagina, '#lbl-groove-swing'), '66%');
        // Cada retraso que el baterista pide para su próximo paso.
        await pagina.evaluate(() => {
            window.__retrasos = [];
            const original = window.setTimeout;
            window.setTimeout = function (f, d, ...resto) {
                if (f === programarSiguientePasoGroove) window.__retrasos.push(d);
                return original.call(window, f, d, ...resto);
            };
        });
        await pagina.click('#btn-groove-play');
        assert.equal(await texto(pagina, '#btn-groove-play'), '⏹ Detener Groove');
        const paso = () => pagina.evaluate(() => groovePaso16);
        assert.equal(await paso(), 1);
        assert.equal(await texto(pagina, '#lbl-groove-compas'), 'Compás 1/4');
        assert.deepEqual(await pagina.$$eval('.groove-beat-dot', (d) => d.map((e) => e.className)),
            ['groove-beat-dot encendido uno', 'groove-beat-dot', 'groove-beat-dot', 'groove-beat-dot']);
        await pagina.clock.runFor(177);
        assert.equal(await paso(), 1);
        await pagina.clock.runFor(2);
        assert.equal(await paso(), 2);
        await pagina.clock.runFor(69);
        assert.equal(await paso(), 2);
        await pagina.clock.runFor(3);
        assert.equal(await paso(), 3);
        assert.deepEqual((await pagina.evaluate(() => window.__retrasos)).map((d) => Math.round(d * 10) / 10), [178.6, 71.4, 178.6]);
        // Segundo pulso (paso 4): el punto verde.
        await pagina.clock.runFor(250);
        assert.equal(await paso(), 5);
        assert.deepEqual(await pagina.$$eval('.groove-beat-dot', (d) => d.map((e) => e.className)),
            ['groove-beat-dot', 'groove-beat-dot encendido', 'groove-beat-dot', 'groove-beat-dot']);
        // Un compás son 2 s: el segundo empieza en el paso 16.
        await pagina.clock.runFor(2000 - 500 + 1);
        assert.equal(await paso(), 17);
        assert.equal(await texto(pagina, '#lbl-groove-compas'), 'Compás 2/4');
        // El paso 60 (cuarto compás, último pulso) es el relleno.
        await pagina.clock.runFor(7500 - 2001);
        assert.equal(await paso(), 61);
        assert.equal(await texto(pagina, '#lbl-groove-compas'), 'Compás 4/4 (FILL)');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'musico_baterista_escritorio.png'), clip: { x: 0, y: 0, width: 1280, height: 260 } });
        // Sin relleno automático, el cuarto compás toca el estilo.
        await pagina.uncheck('#chk-groove-autofill');
        await pagina.clock.runFor(8000);
        assert.equal(await paso(), 125);
        assert.equal(await texto(pagina, '#lbl-groove-compas'), 'Compás 4/4');
        await pagina.click('#btn-groove-play');
        assert.equal(await texto(pagina, '#btn-groove-play'), '▶ Iniciar Baterista');
        await pagina.clock.runFor(1000);
        assert.equal(await paso(), 125);
        assert.equal(await cuantas(pagina, '.groove-beat-dot.encendido'), 0);
        // BPM fuera de rango o ilegible.
        for (const [valor, queda] of [['300', '220'], ['12', '40'], ['abc', '110']]) {
            await pagina.evaluate((v) => actualizarBpmGrooveMusico(v), valor);
            assert.equal(await pagina.inputValue('#inp-groove-bpm'), queda);
        }
        assert.deepEqual(errores, []);
    });

    test('abrir la barra toma el tempo de la pista entre 45 y 210', async () => {
        const { pagina, errores } = await abrirPagina();
        for (const [bpm, queda] of [[96.6, '97'], [230, '110'], [44, '110'], [null, '110']]) {
            await pagina.evaluate((b) => {
                actualizarBpmGrooveMusico(110);
                bpmPistaActual = b;
                if (pistaActivaGlobal) pistaActivaGlobal.bpm = b;
                alternarBarraGrooveMusico();
            }, bpm);
            assert.equal(await pagina.inputValue('#inp-groove-bpm'), queda, String(bpm));
            await pagina.evaluate(() => alternarBarraGrooveMusico());
            assert.equal(await pagina.isVisible('#musico-groove-strip'), false);
        }
        assert.deepEqual(errores, []);
    });

    test('con el audio bloqueado la página queda en silencio y sin errores', async () => {
        const { pagina, errores, acordes } = await abrirPagina({ audioBloqueado: true });
        await pagina.evaluate(() => {
            conmutarGroovePracticaMusico();
            alternarPanelMusico('escalas');
            tocarEscalaAudioActiva();
            alternarPanelMusico('acordes');
        });
        await pagina.click('#body-biblioteca-acordes .atlas-tarjeta[data-chord="G"]');
        await esperarQue(() => acordes.length === 1, 'la petición del acorde');
        await comun.dormir(600);
        assert.ok(await pagina.evaluate(() => groovePaso16) > 2, 'el baterista sigue marcando');
        assert.equal(await pagina.evaluate(() => obtenerAudioCtxMusico()), null);
        await pagina.evaluate(() => conmutarGroovePracticaMusico());
        assert.deepEqual(errores, []);
    });
});

describe('la progresión del panel lateral', { skip: FALTA || false }, () => {
    test('recorre las tarjetas del panel cada dos pulsos (nunca menos de 900 ms) y vuelve al principio', async () => {
        const { pagina, errores, acordes } = await abrirPagina();
        await pagina.waitForSelector('#lyrics-chords-grid .guitar-diagram-card', { timeout: PLAZO_MS });
        await relojDetenido(pagina);
        // Con los acordes apagados el panel queda vacío y la progresión no arranca.
        await pagina.evaluate(() => { modoMostrarAcordes = false; actualizarPanelLateralAcordes(); conmutarReproduccionProgresionCancion(); });
        assert.equal(await pagina.evaluate(() => progresionTimerId), null);
        assert.equal(await texto(pagina, '#btn-tocar-progresion-sidebar'), '▶ Progresión');
        // Tres acordes en el panel, a 100 BPM: uno cada 1.200 ms.
        await pagina.evaluate(() => {
            modoMostrarAcordes = true;
            acordesPistaActual = [{ t: 0, c: 'Am' }, { t: 2, c: 'F' }, { t: 4, c: 'G' }];
            actualizarPanelLateralAcordes();
            actualizarBpmGrooveMusico(100);
        });
        assert.deepEqual(await pagina.$$eval('#lyrics-chords-grid .guitar-diagram-card', (t) => t.map((e) => e.dataset.chord)), ['Am', 'F', 'G']);
        await pagina.click('#btn-tocar-progresion-sidebar');
        assert.equal(await texto(pagina, '#btn-tocar-progresion-sidebar'), '⏹ Detener');
        const activa = () => pagina.$$eval('#lyrics-chords-grid .progresion-activa', (t) => t.map((e) => e.dataset.chord));
        assert.deepEqual(await activa(), ['Am']);
        await pagina.clock.runFor(1199);
        assert.deepEqual(await activa(), ['Am']);
        await pagina.clock.runFor(2);
        assert.deepEqual(await activa(), ['F']);
        await pagina.clock.runFor(2400);
        assert.deepEqual(await activa(), ['Am']);
        await esperarQue(() => acordes.length === 4, 'cuatro acordes');
        assert.deepEqual(acordes, ['Am', 'F', 'G', 'Am']);
        await pagina.click('#btn-tocar-progresion-sidebar');
        assert.equal(await texto(pagina, '#btn-tocar-progresion-sidebar'), '▶ Progresión');
        assert.deepEqual(await activa(), []);
        await pagina.clock.runFor(3000);
        assert.equal(acordes.length, 4);
        assert.deepEqual(errores, []);
    });
});
