// La vista de la biblioteca en Chromium contra el programa de verdad: la
// biblioteca de FLAC de programa_real.js más un álbum con carátula, un tema
// "Canción", etiquetas con marcado y un género con marcado. Los servicios en
// línea (carátulas, historias) son un servidor de mentira del bucle local cuyas
// direcciones el programa da a la página; nada sale de la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('http');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const PLAZO_MS = 30000;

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

// Los servicios en línea de la página (iTunes y las dos Wikipedias) son un servidor
// de mentira del bucle local: el programa lo da a la página por RIDAZER_URL_ITUNES,
// RIDAZER_URL_WIKIPEDIA_ES y RIDAZER_URL_WIKIPEDIA_EN, cada uno bajo su prefijo.
// Anota cada petición de la página (las que traen Origin; las del enriquecedor del
// programa no) y contesta con `enLineaSimulado(url)` ({status, tipo, cuerpo}) o 404.
let simulado;
let urlSimulado;
let enLineaSimulado = null;
const consultasSimulado = [];
function responderSimulado(pet, res) {
    const u = new URL(pet.url, urlSimulado);
    const dePagina = typeof pet.headers.origin === 'string' || u.pathname.startsWith('/arte/');
    if (dePagina) consultasSimulado.push(u.pathname + u.search);
    const r = dePagina && enLineaSimulado ? enLineaSimulado(u) : null;
    res.writeHead(r ? (r.status || 200) : 404, { 'Content-Type': (r && r.tipo) || 'application/json',
        'Access-Control-Allow-Origin': '*', 'Connection': 'close' });
    res.end(r ? r.cuerpo : '{}');
}

let otraCarpeta;
// Una segunda carpeta de música, fuera de la biblioteca hasta que la pestaña la sume.
const prueba = prepararPruebaPrograma({
    preparar: async (programa, ffmpeg) => {
        simulado = http.createServer(responderSimulado);
        await new Promise((r) => simulado.listen(0, '127.0.0.1', r));
        urlSimulado = 'http://127.0.0.1:' + simulado.address().port;
        programa.entornoExtra = { RIDAZER_URL_ITUNES: urlSimulado + '/itunes', RIDAZER_URL_WIKIPEDIA_ES: urlSimulado + '/es',
            RIDAZER_URL_WIKIPEDIA_EN: urlSimulado + '/en' };
        otraCarpeta = path.join(programa.raiz, 'otra musica');
        programa.crearBiblioteca(ffmpeg, EXTRAS.concat([{ artista: 'Banda Lejana', album: 'Lejos', archivo: 'l1.flac',
            titulo: 'Horizonte', numero: 1, segundos: 30, carpeta: otraCarpeta }]));
    }
});
const { falta: FALTA, capturas: CAPTURAS } = prueba;
after(() => { if (simulado) simulado.close(); });
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Abre la página del programa; los servicios en línea (el servidor de mentira)
// responden con `enLinea` (si se da; si no, 404). Los diálogos (alert, confirm,
// prompt) quedan en `dialogos`; cada uno acepta con la siguiente respuesta de
// `respuestas` (un texto para prompt) o sin texto.
async function abrirPagina({ movil = false, enLinea = null, bloquear = null } = {}) {
    const dialogos = [];
    const respuestas = [];
    enLineaSimulado = enLinea;
    consultasSimulado.length = 0;
    const abierta = await prueba.abrirPagina({ movil, escala: 2, permitir: [urlSimulado + '/'],
        antes: async (contexto, pagina) => {
            if (bloquear) await contexto.route(bloquear, (ruta) => ruta.abort());
            pagina.on('dialog', (d) => {
                dialogos.push(d.message());
                const r = respuestas.shift();
                (r === false ? d.dismiss() : d.accept(typeof r === 'string' ? r : undefined)).catch(() => {});
            });
        } });
    return { ...abierta, consultas: consultasSimulado, dialogos, respuestas };
}

const textos = (pagina, selector) => pagina.$$eval(selector, (els) => els.map((e) => e.textContent));

async function esperarQueElProgramaToque(id) {
    return esperarQue(async () => {
        const t = await prueba.programa.telemetria();
        return t.pista_id === id && t.reproduciendo === true ? t : null;
    }, 'el programa toca la pista ' + id);
}

describe('la vista de la biblioteca servida por el programa', { skip: FALTA || false }, () => {
    test('vitrina por intérprete y plana, colección, cajón que toca, y el orden de uso tras recargar', async () => {
        const { pagina, errores } = await abrirPagina();
        assert.deepEqual(await textos(pagina, '.artist-card .album-card-titulo'),
            ['Andes Trío', 'Bandoneón Club', 'Coro Ñandú', 'Dúo Costa']);
        await esperarQue(async () => (await pagina.textContent('#contador-pistas-label')) === '⚡ SQL WAL • 4 Intérpretes • 4 Álbumes • 9 Pistas',
            'la línea de las estadísticas');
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

    test('carátula e historia en línea del servidor que da el programa, y el libreto', async () => {
        const json = (d) => ({ cuerpo: JSON.stringify(d) });
        const enLinea = (u) => {
            if (u.pathname === '/itunes/search') {
                return json({ results: [{ artworkUrl100: urlSimulado + '/arte/' + encodeURIComponent(u.searchParams.get('term')) + '/100x100bb.png' }] });
            }
            if (u.pathname.startsWith('/arte/')) return { tipo: 'image/png', cuerpo: PNG_1X1 };
            if (u.pathname.startsWith('/es/api/rest_v1/page/summary/')) {
                const termino = decodeURIComponent(u.pathname.split('/').pop());
                return termino === 'Andes Trío'
                    ? json({ extract: 'Un trío <b>andino</b>[3] de prueba.\n\nSegundo párrafo [editar].' }) : null;
            }
            return null;
        };
        const { pagina, errores, consultas, fuera } = await abrirPagina({ enLinea });
        // Las direcciones que inyecta el programa (RIDAZER_URL_ITUNES, RIDAZER_URL_WIKIPEDIA_ES y _EN).
        assert.deepEqual(await pagina.evaluate(() => [BASE_ITUNES, BASE_WIKIPEDIA_ES, BASE_WIKIPEDIA_EN]),
            [urlSimulado + '/itunes', urlSimulado + '/es', urlSimulado + '/en']);
        await pagina.click('#btn-sub-plano');
        await pagina.click('.album-card:has-text("Atardecer")');
        await esperarQue(async () => (await pagina.getAttribute('#drawer-caratula', 'src') || '').includes('600x600bb'),
            'la carátula en línea');
        await esperarQue(() => pagina.evaluate(() => document.getElementById('drawer-caratula').naturalWidth === 1), 'la imagen de la carátula');
        assert.ok(consultas.includes('/itunes/search?term=Andes%20Tr%C3%ADo%20Atardecer&entity=album&limit=1'), consultas.join('\n'));
        await esperarQue(async () => (await pagina.textContent('#drawer-history')).includes('[Fuente: Archivo Enciclopédico de Música - Wikipedia]'),
            'la historia en línea');
        assert.ok(consultas.includes('/es/api/rest_v1/page/summary/Andes%20Tr%C3%ADo'), consultas.join('\n'));
        await pagina.click('#tab-drawer-history');
        assert.deepEqual(await textos(pagina, '#drawer-libreto .libreto-parrafo'),
            ['Un trío <b>andino</b> de prueba.', 'Segundo párrafo .', '[Fuente: Archivo Enciclopédico de Música - Wikipedia]']);
        assert.equal(await pagina.locator('#drawer-libreto b').count(), 0);
        assert.match(await pagina.textContent('#drawer-libreto .libreto-ficha'), /FLAC Pure Lossless/);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'biblioteca_libreto.png') });
        // "Mar" tiene carátula propia: no pregunta a iTunes; sin artículo en ninguna enciclopedia
        // (la española y luego la inglesa), el texto fijo.
        await pagina.click('text=✕ Cerrar Disco');
        const antes = consultas.filter((c) => c.startsWith('/itunes/')).length;
        await pagina.click('.album-card:has-text("Mar")');
        await esperarQue(async () => (await pagina.textContent('#drawer-history')).startsWith('Álbum clásico grabado por Dúo Costa.'),
            'el texto fijo sin enciclopedia');
        assert.equal(consultas.filter((c) => c.startsWith('/itunes/')).length, antes);
        assert.ok(consultas.includes('/es/api/rest_v1/page/summary/D%C3%BAo%20Costa'), consultas.join('\n'));
        assert.ok(consultas.includes('/en/api/rest_v1/page/summary/D%C3%BAo%20Costa'), consultas.join('\n'));
        // Nada fue a otra dirección.
        assert.deepEqual(fuera, []);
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

    test('listas y cola: la lista de partida, encolar, guardar, tocar una lista y seguir con su entrada siguiente', async () => {
        const { pagina, errores, respuestas } = await abrirPagina();
        const guardadas = () => pagina.evaluate(() => JSON.parse(localStorage.getItem('ridazer_playlists_v1')));
        assert.deepEqual(await guardadas(), [{ id: 'fav_hi_res', nombre: '⭐ Favoritos Hi-Res', pistas: [] }]);

        // Encolar desde la tabla y desde el cajón; el contador del botón los cuenta.
        await pagina.click('#btn-mode-table');
        await pagina.click('#tbody-pistas tr:has-text("Viento del Sur") button[title="Encolar"]');
        assert.equal(await pagina.textContent('#ridazer-toast'), '✓ Tema encolado: "Viento del Sur"');
        await pagina.click('#btn-mode-albums');
        await pagina.click('#btn-sub-plano');
        await pagina.click('.album-card:has-text("Noches")');
        await pagina.click('#drawer-lista-pistas .drawer-fila:nth-child(2) button:has-text("➕ Cola")');
        await pagina.click('text=✕ Cerrar Disco');
        assert.equal(await pagina.textContent('#badge-cola-count'), '2');
        await pagina.click('#btn-mode-playlists');
        assert.equal(await pagina.textContent('.pl-titulo-lista'), 'Cola de Reproducción Activa');
        assert.deepEqual(await textos(pagina, '.pl-fila .pl-titulo'), ['Viento del Sur', 'Tango Largo']);

        // Guardar la cola como lista: el nombre pedido, la lista elegida y guardada.
        respuestas.push('  Viaje  ');
        await pagina.click('button:has-text("Guardar como Lista...")');
        assert.equal(await pagina.textContent('#ridazer-toast'), '✓ Lista guardada: Viaje');
        assert.equal(await pagina.textContent('.pl-titulo-lista'), 'Viaje');
        assert.deepEqual((await guardadas()).map((l) => [l.nombre, l.pistas.map((p) => p.titulo)]),
            [['⭐ Favoritos Hi-Res', []], ['Viaje', ['Viento del Sur', 'Tango Largo']]]);

        // Una lista de cinco de dos álbumes: tocar la entrada 3 y pasar a la 4 (de otro álbum).
        await pagina.evaluate(() => {
            const t = (titulo) => bibliotecaPistas.find((p) => p.titulo === titulo);
            listasGuardadas.push({ id: 'pl_5', nombre: 'Cinco', pistas: ['Viento del Sur', 'Lago Gutiérrez', 'Cerro Otto', 'Río Abajo', 'Puerto Madryn'].map(t) });
            guardarListasEnAlmacenamiento();
            renderizarVistaPlaylists();
        });
        await pagina.click('.pl-nav-item:has-text("Cinco")');
        assert.equal(await pagina.textContent('.pl-sello'), 'LISTA DE REPRODUCCIÓN GUARDADA');
        const id = (titulo) => pagina.evaluate((t) => bibliotecaPistas.find((p) => p.titulo === t).id, titulo);
        await pagina.click('.pl-fila:nth-child(3)');
        await esperarQueElProgramaToque(await id('Cerro Otto'));
        await pagina.click('.transport-btn[title^="Pista Siguiente"]');
        await esperarQueElProgramaToque(await id('Río Abajo'));
        assert.equal(await pagina.evaluate(() => colaReproduccion.length), 5);

        // En la cola, quitar una entrada anterior deja marcada la misma pista; quitar la que suena marca la anterior.
        await pagina.click('.pl-nav-cola');
        assert.equal(await pagina.textContent('.pl-fila.sonando .pl-titulo'), 'Río Abajo');
        await pagina.click('.pl-fila:nth-child(1) .pl-quitar');
        assert.equal(await pagina.textContent('.pl-fila.sonando .pl-titulo'), 'Río Abajo');
        await pagina.click('.pl-fila.sonando .pl-quitar');
        assert.equal(await pagina.textContent('.pl-fila.sonando .pl-titulo'), 'Cerro Otto');
        assert.equal(await pagina.textContent('#badge-cola-count'), '3');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'listas_cola.png') });

        // Tres entradas, una sin duración: cuenta 250 s (30 + 30 + 250 s = 5 min).
        await pagina.evaluate(() => {
            const [a, b, c] = ['Viento del Sur', 'Lago Gutiérrez', 'Cerro Otto'].map((t) => bibliotecaPistas.find((p) => p.titulo === t));
            const sinDuracion = Object.assign({}, c);
            delete sinDuracion.duracion;
            delete sinDuracion.duracion_segundos;
            listasGuardadas.push({ id: 'pl_3', nombre: 'Tres', pistas: [a, b, sinDuracion] });
            guardarListasEnAlmacenamiento();
            seleccionarListaNav('pl_3');
        });
        assert.equal(await pagina.textContent('.pl-resumen'), '3 pistas • 5 minutos de audio');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'listas_guardada.png') });

        // Borrar una lista pide confirmación y vuelve a la cola; tras recargar quedan las guardadas.
        respuestas.push(true);
        await pagina.click('.pl-nav-item:has-text("Tres") .pl-nav-quitar');
        assert.equal(await pagina.textContent('.pl-titulo-lista'), 'Cola de Reproducción Activa');
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        assert.deepEqual((await guardadas()).map((l) => l.nombre), ['⭐ Favoritos Hi-Res', 'Viaje', 'Cinco']);
        assert.deepEqual(errores, []);
    });

    test('favoritos: un POST por corazón, la marca vuelve con la biblioteca, el filtro y tocar favoritos', async () => {
        const { pagina, errores, dialogos } = await abrirPagina();
        const likes = [];
        pagina.on('request', (r) => { if (r.url().includes('/api/like_')) likes.push(r.method() + ' ' + new URL(r.url()).pathname); });
        const favorito = (titulo) => pagina.evaluate((t) => bibliotecaPistas.find((p) => p.titulo === t).favorito, titulo);

        // Sin favoritos, el botón solo avisa.
        await pagina.click('#btn-reproducir-favoritos');
        await esperarQue(() => dialogos.length === 1, 'el aviso sin favoritos');
        assert.match(dialogos[0], /^Aún no tienes canciones marcadas como Favorito/);

        await pagina.click('#btn-mode-table');
        await pagina.click('#tbody-pistas tr:has-text("Lago Gutiérrez") .col-titulo');
        await pagina.click('#btn-like-pista-actual');
        await esperarQue(async () => (await favorito('Lago Gutiérrez')) === true, 'el favorito confirmado');
        assert.deepEqual(likes, ['POST /api/like_pista']);
        assert.equal(await pagina.getAttribute('#btn-like-pista-actual', 'aria-pressed'), 'true');
        assert.equal(await pagina.getAttribute('#btn-like-pista-actual', 'title'), 'Quitar de Favoritos (Deseleccionar)');
        // Otro favorito desde el corazón de la fila.
        await pagina.click('#tbody-pistas tr:has-text("Puerto Madryn") .fila-like');
        await esperarQue(async () => (await favorito('Puerto Madryn')) === true, 'el segundo favorito');
        assert.equal(likes.length, 2);

        // Tras recargar, la marca viene de "/api/albumes".
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        assert.equal(await favorito('Lago Gutiérrez'), true);
        await pagina.click('#btn-mode-table');
        await pagina.click('#tag-filtro-favoritos');
        assert.deepEqual(await textos(pagina, '#tbody-pistas .col-titulo'), ['Lago Gutiérrez', 'Puerto Madryn']);
        await pagina.click('#btn-mode-albums');
        await pagina.click('#btn-sub-plano');
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Atardecer', 'Río']);
        await pagina.click('#tag-filtro-favoritos');

        // Un álbum favorito: su corazón y, con el filtro puesto, la vitrina al instante.
        await pagina.click('#tag-filtro-favoritos');
        await pagina.click('#tag-filtro-favoritos');
        await pagina.click('.album-card:has-text("Mar") .card-like');
        await esperarQue(() => pagina.evaluate(() => bibliotecaAlbumes.find((a) => a.titulo === 'Mar').favorito === true), 'el álbum favorito');
        assert.equal(await pagina.evaluate(() => document.querySelector('.album-card:has(.card-like.activo) .album-card-titulo').textContent), 'Mar');
        await pagina.click('#tag-filtro-favoritos');
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Atardecer', 'Mar', 'Río']);
        await pagina.click('.album-card:has-text("Mar") .card-like');
        await esperarQue(async () => (await textos(pagina, '.album-card .album-card-titulo')).length === 2, 'el filtro sin "Mar"');
        await pagina.click('#tag-filtro-favoritos');

        // Tocar favoritos: el primero suena y el resto va a la cola.
        await pagina.click('#btn-reproducir-favoritos');
        const lago = await pagina.evaluate(() => bibliotecaPistas.find((p) => p.titulo === 'Lago Gutiérrez').id);
        await esperarQueElProgramaToque(lago);
        assert.deepEqual(await pagina.evaluate(() => colaReproduccion.map((p) => p.titulo)), ['Puerto Madryn']);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'favoritos.png') });

        // Quitar las marcas deja la base como estaba para las demás pruebas.
        await pagina.click('#btn-like-pista-actual');
        await esperarQue(async () => (await favorito('Lago Gutiérrez')) === false, 'el favorito quitado');
        await pagina.evaluate(() => conmutarLikePista(bibliotecaPistas.find((p) => p.titulo === 'Puerto Madryn').id));
        await esperarQue(async () => (await favorito('Puerto Madryn')) === false, 'el segundo favorito quitado');
        assert.deepEqual(errores, []);
    });

    test('pestaña de la biblioteca: sumar, quitar y restaurar carpetas, y re-escanear todo', async () => {
        const { pagina, errores, dialogos, respuestas } = await abrirPagina();
        const carpetas = async () => (await (await fetch(prueba.programa.url + 'api/carpetas_musica')).json()).carpetas;
        const filas = () => textos(pagina, '#lista-carpetas-musica .cfg-carpeta-ruta');
        await pagina.click('button.btn-top[title="Preferencias"]');
        assert.equal(await pagina.isVisible('#modal-configuracion'), true);
        assert.equal(await pagina.evaluate(() => document.getElementById('modal-config-box').classList.contains('fullscreen-mode')), true);
        assert.equal(await pagina.evaluate(() => document.getElementById('btn-cfg-tab-acustica').classList.contains('activo')), true);
        await pagina.click('#btn-cfg-tab-bib');
        await esperarQue(async () => (await pagina.textContent('#lbl-total-carpetas-musica')) === '1 carpeta activa', 'la lista de carpetas');
        assert.deepEqual(await filas(), [prueba.programa.musica]);

        // Una entrada en blanco no envía nada.
        await pagina.fill('#cfg-input-nueva-carpeta', '   ');
        await pagina.click('text=➕ Sumar a Colección');
        await esperarQue(() => dialogos.length === 1, 'el aviso de la ruta vacía');
        assert.equal(dialogos[0], 'Por favor escribe o pega la ruta de la carpeta que deseas agregar.');

        // Sumar con blancos alrededor: la ruta recortada; su álbum aparece tras el escaneo.
        const sumar = async () => {
            await pagina.fill('#cfg-input-nueva-carpeta', '  ' + otraCarpeta + '  ');
            await pagina.click('text=➕ Sumar a Colección');
            await esperarQue(async () => (await filas()).length === 2, 'la segunda carpeta en la lista');
        };
        await sumar();
        assert.deepEqual(await carpetas(), [prueba.programa.musica, otraCarpeta]);
        assert.equal(await pagina.textContent('#lbl-total-carpetas-musica'), '2 carpetas activas');
        assert.equal(await pagina.inputValue('#cfg-input-nueva-carpeta'), '');
        await esperarQue(() => pagina.evaluate(() => bibliotecaAlbumes.some((a) => a.titulo === 'Lejos')), 'el álbum de la segunda carpeta');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_biblioteca.png') });

        // Quitar pide confirmación con la ruta.
        respuestas.push(true);
        await pagina.click('#lista-carpetas-musica .cfg-carpeta-row:nth-child(2) .cfg-carpeta-quitar');
        await esperarQue(async () => (await filas()).length === 1, 'la carpeta quitada');
        assert.ok(dialogos.includes('¿Quitar la carpeta "' + otraCarpeta + '" de la discoteca?'));
        assert.deepEqual(await carpetas(), [prueba.programa.musica]);
        await esperarQue(() => pagina.evaluate(() => !bibliotecaAlbumes.some((a) => a.titulo === 'Lejos')), 'el álbum fuera de la biblioteca');

        // Restaurar deja solo la carpeta de música del usuario.
        await sumar();
        assert.match(await pagina.textContent('#btn-cfg-restaurar-carpetas'), /\(XDG_MUSIC_DIR\)$/);
        await pagina.click('#btn-cfg-restaurar-carpetas');
        await esperarQue(async () => (await filas()).length === 1, 'la carpeta del usuario restaurada');
        assert.deepEqual(await carpetas(), [prueba.programa.musica]);

        // Re-escanear todo: el programa escribe su línea del reescaneo; la ventana se cierra.
        const antes = (prueba.programa.salida.match(/Directorio re-escaneado:/g) || []).length;
        await pagina.click('#btn-cfg-reescanear');
        assert.equal(await pagina.textContent('#cfg-stats-estado'), '⏳ Escaneando archivos FLAC y carátulas en disco...');
        await prueba.programa.esperarSalida(() => (prueba.programa.salida.match(/Directorio re-escaneado:/g) || []).length > antes,
            'la línea del reescaneo', PLAZO_MS);
        await esperarQue(async () => !(await pagina.isVisible('#modal-configuracion')), 'la ventana cerrada');
        assert.deepEqual(errores, []);
    });

    test('ayuda, "Acerca de", la insignia y la línea de estadísticas con sus géneros', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.click('#btn-top-ayuda');
        assert.equal(await pagina.isVisible('#modal-ayuda'), true);
        assert.equal(await pagina.textContent('#help-content-area .help-title-text'), '1. Colección Fonográfica & Biblioteca Audiófila');
        assert.equal(await pagina.evaluate(() => document.getElementById('help-nav-1').classList.contains('activo')), true);
        await pagina.click('#help-nav-7');
        assert.match(await pagina.textContent('#help-content-area'), /8443[\s\S]*\/stream\.flac/);
        await pagina.click('#help-content-area');   // dentro de la caja no cierra
        assert.equal(await pagina.isVisible('#modal-ayuda'), true);
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#modal-ayuda'), false);
        await pagina.click('#side-tool-help');
        assert.equal(await pagina.evaluate(() => document.getElementById('help-nav-1').classList.contains('activo')), true);
        await pagina.mouse.click(5, 5);   // el velo
        assert.equal(await pagina.isVisible('#modal-ayuda'), false);

        // La insignia viene de "/api/insignia" en sus tres sitios.
        await esperarQue(() => pagina.evaluate(() => ['img-footer-insignia', 'img-osc-insignia', 'img-acerca-insignia'].every((id) => {
            const img = document.getElementById(id);
            return img.complete && img.naturalWidth > 0 && new URL(img.src).pathname === '/api/insignia';
        })), 'la insignia cargada');
        await pagina.click('#footer-insignia-badge');
        assert.equal(await pagina.isVisible('#img-acerca-insignia'), true);
        assert.equal(await pagina.isVisible('#acerca-texto-header'), false);
        await comun.dormir(400);   // el diálogo termina de aparecer
        await pagina.screenshot({ path: path.join(CAPTURAS, 'acerca_de.png') });
        await pagina.click('text=ABRIR MANUAL COMPLETO & AYUDA POR SECTORES');
        assert.equal(await pagina.isVisible('#modal-acerca-de'), false);
        assert.equal(await pagina.isVisible('#modal-ayuda'), true);
        await pagina.keyboard.press('Escape');

        // Estadísticas: la línea y los chips son los de "/api/estadisticas"; el género con marcado, literal.
        const stats = await (await fetch(prueba.programa.url + 'api/estadisticas')).json();
        assert.ok(stats.generos.includes(GENERO_CON_MARCADO));
        const linea = '⚡ SQL WAL • ' + stats.total_interpretes + ' Intérpretes • ' + stats.total_albumes + ' Álbumes • ' +
            stats.total_pistas + ' Pistas';
        await esperarQue(async () => (await pagina.textContent('#contador-pistas-label')) === linea, 'la línea de las estadísticas');
        assert.deepEqual(await textos(pagina, '#barra-filtros-tags .tag-chip'),
            ['Todos', '♥ Favoritos'].concat(stats.generos.filter((g) => g.trim() !== '')));
        assert.equal(await pagina.locator('#barra-filtros-tags b, #barra-filtros-tags i').count(), 0);
        await pagina.click('#btn-sub-plano');
        await pagina.locator('#barra-filtros-tags .tag-chip', { hasText: GENERO_CON_MARCADO }).click();
        assert.deepEqual(await textos(pagina, '.album-card .album-card-titulo'), ['Mar']);
        assert.deepEqual(await textos(pagina, '#barra-filtros-tags .tag-chip.active'), [GENERO_CON_MARCADO]);

        // Intérpretes: el id sintetizado y la mezcla con la respuesta del servidor.
        const interpretes = await pagina.evaluate(() => {
            const locales = [{ id: 'andes-tr-o', nombre: 'Andes Trío', pais: null, biografia: 'local', foto_local: null, genero_principal: 'Varios' }];
            const mezcla = mezclarInterpretes(locales, [
                { id: 7, nombre: 'ANDES TRÍO', pais: 'AR', biografia: 'del servidor', foto_local: '/f.jpg', genero_principal: '', total_albumes: 9 },
                { id: 8, nombre: 'Nuevo Dúo', pais: 'UY' }]);
            return { id: idInterprete('Dúo Ñandú'), mezcla, sintetizados: bibliotecaInterpretes.map((i) => i.nombre) };
        });
        assert.equal(interpretes.id, 'd-o-and-');
        assert.deepEqual(interpretes.mezcla, [
            { id: 'andes-tr-o', nombre: 'Andes Trío', pais: 'AR', biografia: 'del servidor', foto_local: '/f.jpg', genero_principal: 'Varios' },
            { id: 8, nombre: 'Nuevo Dúo', pais: 'UY' }]);
        assert.ok(interpretes.sintetizados.includes('Dúo Costa'));
        assert.deepEqual(errores, []);

        // Sin insignia alcanzable: las placas de texto.
        const bloqueada = await abrirPagina({ bloquear: (u) => u.pathname.endsWith('/api/insignia') || u.pathname.includes('insignia_definitiva') });
        const p2 = bloqueada.pagina;
        await esperarQue(() => p2.evaluate(() => document.getElementById('insignia-fallback-box').style.display === 'flex' &&
            document.getElementById('footer-insignia-fallback').style.display === 'flex' &&
            document.getElementById('osc-insignia-badge').classList.contains('modo-solo-texto')), 'las placas de texto');
        assert.equal(await p2.isVisible('#footer-insignia-fallback'), true);
        await p2.click('#footer-insignia-badge');
        await esperarQue(() => p2.isVisible('#acerca-texto-header'), 'el encabezado de texto de "Acerca de"');
        assert.equal(await p2.isVisible('#img-acerca-insignia'), false);
        assert.deepEqual(bloqueada.errores, []);
    });

    test('el media bin lista la biblioteca con sus filtros', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.click('#btn-tab-mediabin');
        assert.equal(await pagina.locator('#mediabin-tracks-list .mediabin-fila').count(), 9);
        assert.equal(await pagina.textContent('#mediabin-count-lbl'), '9 PISTAS (DISPONIBLES)');
        assert.equal(await pagina.textContent('.mediabin-fila:has-text("Milonga Corta") .mediabin-artista'), 'Bandoneón Club • 0:03');
        assert.ok((await textos(pagina, '.mediabin-titulo')).includes(TITULO_CON_MARCADO));
        await pagina.fill('#mediabin-search-input', 'MADRYN');
        assert.deepEqual(await textos(pagina, '.mediabin-titulo'), ['Puerto Madryn']);
        await pagina.click('#dock-pane-mediabin .bib-limpiar');
        await pagina.click('#chip-filter-tango');
        assert.deepEqual(await textos(pagina, '.mediabin-titulo'), ['Tango Largo']);
        await pagina.click('#chip-filter-todo');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'media_bin.png') });
        assert.deepEqual(errores, []);
    });

    test('en el teléfono: listas, ajustes de la biblioteca y ayuda caben en la pantalla', async () => {
        const { pagina, errores } = await abrirPagina({ movil: true });
        const cabe = () => pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
        await pagina.evaluate(() => { colaReproduccion.push(...bibliotecaPistas.slice(0, 4)); colaCambiada(); });
        await pagina.tap('#btn-mode-playlists');
        assert.ok(await cabe(), 'las listas no se desplazan de lado');
        const quitar = await pagina.locator('.pl-fila:first-child .pl-quitar').boundingBox();
        assert.ok(quitar && quitar.x + quitar.width <= 390, 'el botón de quitar cabe');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_listas.png') });
        await pagina.evaluate(() => { abrirModalConfiguracion(); cambiarPestanaConfig('biblioteca'); });
        await esperarQue(async () => (await pagina.locator('.cfg-carpeta-row').count()) === 1, 'la lista de carpetas');
        assert.ok(await cabe(), 'los ajustes no se desplazan de lado');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_ajustes_biblioteca.png') });
        await pagina.evaluate(() => { cerrarModalConfiguracion(); abrirModalAyuda(1); });
        assert.ok(await cabe(), 'la ayuda no se desplaza de lado');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_ayuda.png') });
        assert.deepEqual(errores, []);
    });
});
