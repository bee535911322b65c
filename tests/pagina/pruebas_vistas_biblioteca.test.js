// La vista de la biblioteca en Chromium contra el programa de verdad: la
// biblioteca de FLAC de programa_real.js más un álbum con carátula, un tema
// "Canción", etiquetas con marcado y un género con marcado. Los servicios en
// línea (carátulas, historias) responden con datos de prueba por el enrutado de
// Playwright; nada sale de la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const comun = require('./navegador_prueba');
const { ProgramaReal, ordenFfmpeg } = require('./programa_real');

const { CHROMIUM, opcionesContexto, vigilarErrores } = comun;
const BINARIO = process.env.RIDAZER_BINARIO || path.resolve(__dirname, '..', '..', 'build', 'ridazer');
const CAPTURAS = process.env.RIDAZER_PAGINA_CAPTURAS || path.join(os.tmpdir(), 'ridazer-capturas');
const PLAZO_MS = 30000;
const FFMPEG = ordenFfmpeg();
const FALTA = !fs.existsSync(BINARIO) ? 'falta el ejecutable ' + BINARIO
    : !FFMPEG ? 'falta la orden ffmpeg'
        : !fs.existsSync(CHROMIUM) ? 'falta ' + CHROMIUM : null;

const GENERO_CON_MARCADO = '<b>Folk</b> & <i>Costa</i>';
const TITULO_CON_MARCADO = '<img src=x onerror="window.__inyectado=1">Ola';
const EXTRAS = [
    { artista: 'Dúo Costa', album: 'Mar', archivo: 'm1.flac', titulo: 'Canción', numero: 1, segundos: 30,
        genero: GENERO_CON_MARCADO, caratula: true },
    { artista: 'Dúo Costa', album: 'Mar', archivo: 'm2.flac', titulo: TITULO_CON_MARCADO, numero: 2, segundos: 30,
        genero: GENERO_CON_MARCADO, caratula: true }
];

// Un PNG de 1 × 1 para la carátula que "da" el servicio en línea de prueba.
const PNG_1X1 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let navegador;
let programa;
const contextosAbiertos = [];
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Abre la página del programa; los servicios en línea responden con `enLinea` (si se da).
async function abrirPagina({ movil = false, enLinea = null } = {}) {
    const contexto = await navegador.newContext(opcionesContexto(movil, 2));
    contextosAbiertos.push(contexto);
    const consultas = [];
    await contexto.route((u) => !u.href.startsWith(programa.url), (ruta) => {
        const u = new URL(ruta.request().url());
        consultas.push(u.href);
        const r = enLinea ? enLinea(u) : null;
        return r ? ruta.fulfill(r) : ruta.abort();
    });
    const pagina = await contexto.newPage();
    const errores = [];
    vigilarErrores(pagina, errores, /Failed to load resource|ERR_FAILED/);
    await pagina.goto(programa.url);
    await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
    return { contexto, pagina, errores, consultas };
}

const textos = (pagina, selector) => pagina.$$eval(selector, (els) => els.map((e) => e.textContent));

async function esperarQueElProgramaToque(id) {
    return esperarQue(async () => {
        const t = await programa.telemetria();
        return t.pista_id === id && t.reproduciendo === true ? t : null;
    }, 'el programa toca la pista ' + id);
}

before(async () => {
    if (FALTA) return;
    fs.mkdirSync(CAPTURAS, { recursive: true });
    programa = new ProgramaReal(BINARIO);
    programa.crearBiblioteca(FFMPEG, EXTRAS);
    await programa.iniciar();
    navegador = await comun.lanzarNavegador();
});

afterEach(async () => {
    while (contextosAbiertos.length > 0) await contextosAbiertos.pop().close().catch(() => {});
    if (programa && programa.codigo === null) await programa.comando({ pause: true }).catch(() => {});
});

after(async () => {
    if (navegador) await navegador.close();
    if (!programa) return;
    const codigo = await programa.detener();
    if (codigo === 0) programa.limpiar();
    else console.log(programa.salida);
    assert.equal(codigo, 0, 'el programa termina limpio');
});

describe('la vista de la biblioteca servida por el programa', { skip: FALTA || false }, () => {
    test('vitrina por intérprete y plana, colección, cajón que toca, y el orden de uso tras recargar', async () => {
        const { pagina, errores } = await abrirPagina();
        assert.deepEqual(await textos(pagina, '.artist-card .album-card-titulo'),
            ['Andes Trío', 'Bandoneón Club', 'Coro Ñandú', 'Dúo Costa']);
        assert.equal(await pagina.textContent('#contador-pistas-label'), 'SQL WAL • 4 Álbumes • 9 Temas');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_vitrina.png') });

        // La colección de un intérprete: su banner y sus discos; la carátula del álbum carga.
        await pagina.click('.artist-card[data-artista-nombre="Dúo Costa"]');
        assert.equal(await pagina.textContent('.coleccion-nombre'), 'Dúo Costa');
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Mar']);
        await esperarQue(() => pagina.evaluate(() => {
            const img = document.querySelector('.album-card img');
            return img && img.complete && img.naturalWidth === 96;
        }), 'la carátula de la carpeta del álbum');
        await pagina.click('.coleccion-banner button');   // volver
        assert.equal(await pagina.locator('.artist-card').count(), 4);

        // Plana: todos los discos; el cajón toca la segunda pista de "Noches".
        await pagina.click('#btn-sub-plano');
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Atardecer', 'Mar', 'Noches', 'Río']);
        await pagina.click('.album-card:has-text("Noches")');
        await pagina.waitForSelector('#modal-album-drawer', { state: 'visible' });
        assert.equal(await pagina.textContent('#drawer-titulo'), 'Noches');
        assert.equal(await pagina.textContent('#drawer-anio'), 'Año: 2001');
        const tango = await pagina.evaluate(() => bibliotecaPistas.find((p) => p.titulo === 'Tango Largo').id);
        await pagina.click('#drawer-lista-pistas .drawer-fila:nth-child(2) .fila-play');
        await esperarQueElProgramaToque(tango);
        assert.equal(await pagina.textContent('#drawer-lista-pistas .drawer-fila:nth-child(2) .fila-play'), '❚❚ Sonando');
        assert.equal(await pagina.textContent('#lbl-titulo'), 'Tango Largo');
        await comun.dormir(400);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_cajon.png') });
        await pagina.click('text=✕ Cerrar Disco');

        // El uso cuenta tras recargar: "Noches" y "Bandoneón Club" primero.
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        assert.equal((await textos(pagina, '.artist-card .album-card-titulo'))[0], 'Bandoneón Club');
        await pagina.click('#btn-sub-plano');
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Noches', 'Atardecer', 'Mar', 'Río']);
        assert.equal(await pagina.textContent('.album-card:has-text("Noches") .album-card-escuchas'), '1 escucha');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_plana.png') });
        // El orden alfabético también sobrevive a la recarga.
        await pagina.click('#btn-orden-alfa');
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        assert.equal(await pagina.evaluate(() => document.getElementById('btn-orden-alfa').classList.contains('activo')), true);
        assert.deepEqual(await textos(pagina, '.artist-card .album-card-titulo'),
            ['Andes Trío', 'Bandoneón Club', 'Coro Ñandú', 'Dúo Costa']);
        assert.deepEqual(errores, []);
    });

    test('el buscador ignora acentos y mayúsculas; las etiquetas con marcado se ven literales', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.click('#btn-mode-table');
        assert.equal(await pagina.locator('#tbody-pistas tr').count(), 9);
        await pagina.fill('#filtro-busqueda', 'CANCION');
        assert.deepEqual(await textos(pagina, '#tbody-pistas .col-titulo'), ['Canción']);
        assert.equal(await pagina.textContent('#contador-pistas-label'), 'FILTRO: "CANCION" • 1 Álbumes • 1 Temas');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_tabla_filtro.png') });
        await pagina.click('#btn-limpiar-busqueda');
        assert.equal(await pagina.locator('#tbody-pistas tr').count(), 9);
        assert.equal(await pagina.inputValue('#filtro-busqueda'), '');
        // El título con marcado: texto literal, ningún elemento nuevo, nada ejecutado.
        assert.ok((await textos(pagina, '#tbody-pistas .col-titulo')).includes(TITULO_CON_MARCADO));
        assert.equal(await pagina.locator('#tbody-pistas img, #contenedor-albums b, #contenedor-albums i').count(), 0);
        assert.equal(await pagina.evaluate(() => bibliotecaAlbumes.find((a) => a.titulo === 'Mar').genero), GENERO_CON_MARCADO);
        await pagina.click('#btn-mode-albums');
        await pagina.click('#btn-sub-plano');
        await pagina.click('.album-card:has-text("Mar")');
        const filas = await textos(pagina, '#drawer-lista-pistas .drawer-titulo-pista');
        assert.deepEqual(filas, ['Canción', TITULO_CON_MARCADO]);
        assert.equal(await pagina.locator('#modal-album-drawer img:not(#drawer-caratula)').count(), 0);
        assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
        await pagina.click('text=✕ Cerrar Disco');
        await pagina.click('#btn-mode-table');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_tabla.png') });
        assert.deepEqual(errores, []);
    });

    test('carátula e historia en línea con respuestas de prueba, y el libreto', async () => {
        const enLinea = (u) => {
            if (u.hostname === 'itunes.apple.com' && u.pathname === '/search') {
                return { contentType: 'application/json', body: JSON.stringify({ results: [
                    { artworkUrl100: 'https://is1.example.com/arte/' + encodeURIComponent(u.searchParams.get('term')) + '/100x100bb.jpg' }] }) };
            }
            if (u.hostname === 'is1.example.com') return { contentType: 'image/png', body: PNG_1X1 };
            if (u.hostname === 'en.wikipedia.org') return { status: 404, body: '' };
            if (u.hostname === 'es.wikipedia.org' && u.pathname.startsWith('/api/rest_v1/page/summary/')) {
                const termino = decodeURIComponent(u.pathname.split('/').pop());
                return termino === 'Andes Trío'
                    ? { contentType: 'application/json', body: JSON.stringify({ extract: 'Un trío <b>andino</b>[3] de prueba.\n\nSegundo párrafo [editar].' }) }
                    : { status: 404, body: '' };
            }
            return null;
        };
        const { pagina, errores, consultas } = await abrirPagina({ enLinea });
        await pagina.click('#btn-sub-plano');
        await pagina.click('.album-card:has-text("Atardecer")');
        await esperarQue(async () => (await pagina.getAttribute('#drawer-caratula', 'src') || '').includes('600x600bb'),
            'la carátula en línea');
        assert.ok(consultas.some((c) => c.startsWith('https://itunes.apple.com/search?term=Andes%20Tr%C3%ADo%20Atardecer&entity=album&limit=1')));
        await esperarQue(async () => (await pagina.textContent('#drawer-history')).includes('[Fuente: Archivo Enciclopédico de Música - Wikipedia]'),
            'la historia en línea');
        await pagina.click('#tab-drawer-history');
        assert.deepEqual(await textos(pagina, '#drawer-libreto .libreto-parrafo'),
            ['Un trío <b>andino</b> de prueba.', 'Segundo párrafo .', '[Fuente: Archivo Enciclopédico de Música - Wikipedia]']);
        assert.equal(await pagina.locator('#drawer-libreto b').count(), 0);
        assert.match(await pagina.textContent('#drawer-libreto .libreto-ficha'), /FLAC Pure Lossless/);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_libreto.png') });
        // "Mar" tiene carátula propia: no pregunta a iTunes; sin artículo en ninguna enciclopedia, el texto fijo.
        await pagina.click('text=✕ Cerrar Disco');
        const antes = consultas.filter((c) => c.includes('itunes')).length;
        await pagina.click('.album-card:has-text("Mar")');
        await esperarQue(async () => (await pagina.textContent('#drawer-history')).startsWith('Álbum clásico grabado por Dúo Costa.'),
            'el texto fijo sin enciclopedia');
        assert.equal(consultas.filter((c) => c.includes('itunes')).length, antes);
        assert.deepEqual(errores, []);
    });

    test('en el teléfono: vitrina, tabla y cajón caben en la pantalla', async () => {
        const { pagina, errores } = await abrirPagina({ movil: true });
        const cabe = () => pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
        assert.ok(await cabe(), 'la vitrina no se desplaza de lado');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_biblioteca_vitrina.png') });
        await pagina.tap('#btn-mode-table');
        assert.ok(await cabe(), 'la tabla no se desplaza de lado');
        for (const celda of ['.col-dur', '.col-acciones']) {
            const caja = await pagina.locator('#tbody-pistas tr:last-child ' + celda).boundingBox();
            assert.ok(caja && caja.width > 0 && caja.x + caja.width <= 390, celda + ' cabe en la pantalla');
        }
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_biblioteca_tabla.png') });
        await pagina.tap('#btn-mode-albums');
        await pagina.tap('#btn-sub-plano');
        await pagina.tap('.album-card:has-text("Noches") .album-card-titulo');
        await pagina.waitForSelector('#modal-album-drawer', { state: 'visible' });
        assert.ok(await cabe(), 'el cajón no se desplaza de lado');
        await comun.dormir(400);   // el cajón termina de entrar
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_biblioteca_cajon.png') });
        assert.deepEqual(errores, []);
    });
});
