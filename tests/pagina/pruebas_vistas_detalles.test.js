// Detalles de varias vistas en Chromium contra el programa de verdad, tal como los
// ve quien las usa: los estilos guardados de la línea de tiempo, soltar en la
// tarjeta "siguiente", el doble clic de las filas con botones, el libreto y el
// título del cajón, las negativas del cancionero, las luces de la radio y de la
// megafonía, la dirección del catálogo de radios y las insignias del visor.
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
// Un recopilatorio sin intérprete: la carpeta no lo dice (Recopilatorios/Exitos) y
// sus pistas llevan "Artista Desconocido"; el título del disco trae "Varios" delante.
const TITULO_RECOPILATORIO = 'Varios - Éxitos - Vol. 2';
const RECOPILATORIO = [
    { artista: 'Artista Desconocido', album: TITULO_RECOPILATORIO, subcarpeta: path.join('Recopilatorios', 'Exitos'),
        archivo: 'e1.flac', titulo: 'Uno', numero: 1, segundos: 30 },
    { artista: 'Artista Desconocido', album: TITULO_RECOPILATORIO, subcarpeta: path.join('Recopilatorios', 'Exitos'),
        archivo: 'e2.flac', titulo: 'Dos', numero: 2, segundos: 30 }
];
const prueba = prepararPruebaPrograma({ preparar: (programa, ffmpeg) => programa.crearBiblioteca(ffmpeg, RECOPILATORIO) });
const { falta: FALTA } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);
const deAccion = (ordenes, accion) => ordenes.filter((o) => o && o[accion] === true);
const CLAVE_ESTILOS = 'ridazer_estilos_timeline_v2';

// Abre la página y anota cada petición a `rutas` (pathname) en `pedidos`.
async function abrirPagina({ rutas = [] } = {}) {
    const pedidos = [];
    const abierta = await prueba.abrirPagina({
        ignorar: /Failed to load resource|ERR_FAILED|ERR_CONNECTION_REFUSED/,
        antes: async (contexto, pagina) => {
            pagina.on('request', (r) => {
                const u = new URL(r.url());
                if (rutas.includes(u.pathname)) pedidos.push({ ruta: u.pathname, metodo: r.method(), cuerpo: r.postData() });
            });
        }
    });
    return { ...abierta, pedidos };
}

async function guardarEstiloConNombre(pagina, nombre) {
    await pagina.fill('#input-nombre-estilo-timeline', nombre);
    await pagina.click('button[onclick="confirmarGuardarEstiloTimeline()"]');
}

const nombresEstilosGuardados = (pagina) => pagina.evaluate((clave) =>
    JSON.parse(localStorage.getItem(clave) || '[]').map((e) => e.nombre), CLAVE_ESTILOS);

describe('la sala: estilos guardados, soltar en "siguiente" y filas con botones', { skip: FALTA || false }, () => {
    test('guardar un estilo antes de abrir el calendario deja los anteriores y los de fábrica tras recargar', async () => {
        const { pagina, errores } = await abrirPagina();
        const deFabrica = await pagina.evaluate(() => ESTILOS_TIMELINE_INCORPORADOS.map((e) => e.nombre));
        assert.ok(deFabrica.length >= 2);
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        await guardarEstiloConNombre(pagina, 'Primera Noche');
        assert.deepEqual(await nombresEstilosGuardados(pagina), ['⭐ Primera Noche', ...deFabrica]);
        // Otra carga, sin abrir nunca el calendario: el segundo se suma a los que había.
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        assert.equal(await pagina.evaluate(() => _calendarioInicializado), false);
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        await guardarEstiloConNombre(pagina, 'Segunda Tarde');
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card');
        const esperados = ['⭐ Segunda Tarde', '⭐ Primera Noche', ...deFabrica];
        assert.deepEqual(await nombresEstilosGuardados(pagina), esperados);
        // El selector de listas guardadas los ofrece desde el principio.
        assert.deepEqual((await pagina.$$eval('#sel-estilos-timeline-guardados option', (os) => os.map((o) => o.textContent))).slice(1),
            esperados);
        assert.deepEqual(errores, []);
    });

    test('con el set vacío, soltar una pista en la tarjeta "siguiente" la pone una sola vez', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        const r = await pagina.evaluate(() => {
            conmutarVista('lounge_dj');
            setTimelineTracks = [];
            const idx = bibliotecaPistas.findIndex((p) => p.titulo === 'Cerro Otto');
            const dt = new DataTransfer();
            dt.setData('text/plain', String(idx));
            document.getElementById('hero-card-next-up').dispatchEvent(
                new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
            return { titulos: setTimelineTracks.map((p) => p.titulo), id: bibliotecaPistas[idx].id };
        });
        assert.equal(r.titulos.filter((t) => t === 'Cerro Otto').length, 1, JSON.stringify(r.titulos));
        assert.equal(r.titulos[r.titulos.length - 1], 'Cerro Otto');
        await esperarQue(() => deAccion(ordenes, 'cargar_deck_b').length === 1, 'la carga en la bandeja B');
        assert.equal(deAccion(ordenes, 'cargar_deck_b')[0].id, r.id);
        assert.deepEqual(errores, []);
    });

    test('el doble clic sobre un botón de una fila hace sólo lo de sus clics; sobre la fila, lo de la fila', async () => {
        const { pagina, errores, ordenes, pedidos } = await abrirPagina({ rutas: ['/api/like_pista'] });
        // La caja de medios: "+ Set" dos veces (dos clics), nunca una tercera por la fila.
        await pagina.evaluate(() => { setTimelineTracks = []; conmutarTabDock('mediabin'); renderizarMediaBin(); });
        const fila = pagina.locator('#mediabin-tracks-list .mediabin-fila').first();
        await fila.locator('button:has-text("+ Set")').dblclick();
        assert.equal(await pagina.evaluate(() => setTimelineTracks.length), 2);
        await fila.locator('.mediabin-titulo').dblclick();
        assert.equal(await pagina.evaluate(() => setTimelineTracks.length), 3);

        // El cajón: el ♥ cambia dos veces y no toca la pista; la fila sí la toca.
        await pagina.click('#btn-sub-plano');
        await pagina.click('.album-card:has-text("Noches")');
        await pagina.waitForSelector('#modal-album-drawer', { state: 'visible' });
        ordenes.length = 0;
        const corazon = pagina.locator('#drawer-lista-pistas .drawer-fila:nth-child(1) .fila-like');
        await corazon.dblclick();
        await esperarQue(() => pedidos.length === 2, 'los dos cambios de favorito');
        await comun.dormir(300);
        assert.deepEqual(deAccion(ordenes, 'track'), []);
        assert.equal(await pagina.locator('#drawer-lista-pistas .drawer-fila.sonando').count(), 0);
        const milonga = await pagina.evaluate(() => bibliotecaPistas.find((p) => p.titulo === 'Milonga Corta').id);
        await pagina.locator('#drawer-lista-pistas .drawer-fila:nth-child(1) .drawer-titulo-pista').dblclick();
        await esperarQue(() => deAccion(ordenes, 'track').length === 1, 'la orden de tocar la fila');
        assert.equal(deAccion(ordenes, 'track')[0].id, milonga);
        assert.deepEqual(errores, []);
    });
});

describe('la biblioteca: libreto y título del cajón', { skip: FALTA || false }, () => {
    test('el total del libreto lleva el minuto entero y un recopilatorio sin intérprete se titula sin él', async () => {
        const { pagina, errores } = await abrirPagina();
        const totales = await pagina.evaluate(() => [[59.7, 60], [30, 30.2], [61], [29.6, 30]].map((durs) => {
            generarContenidoLibreto({ titulo: 'T', artista: 'A', pistas: durs.map((d) => ({ duracion_segundos: d })) });
            return [...document.querySelectorAll('#drawer-libreto .libreto-dato')]
                .map((d) => d.textContent).find((t) => t.startsWith('Duración total'));
        }));
        assert.deepEqual(totales, ['Duración total2m 0s', 'Duración total1m 0s', 'Duración total1m 1s', 'Duración total2 pistas de estudio']);

        // "Varios - Éxitos - Vol. 2" sin intérprete en el disco ni en sus pistas.
        const r = await pagina.evaluate(() => {
            const album = { id: 'vx', titulo: 'Varios - Éxitos - Vol. 2', artista: 'Artista Desconocido', total_pistas: 1,
                pistas: [{ id: 999001, titulo: 'Uno', artista: 'Artista Desconocido', album: 'Varios - Éxitos - Vol. 2', duracion_segundos: 30 }] };
            const grupos = agruparColeccionesPorArtista([album]);
            abrirDrawerAlbum(album);
            const primera = [document.getElementById('drawer-titulo').textContent, document.getElementById('drawer-artista').textContent];
            abrirDrawerAlbum(album);
            return { grupo: grupos.map((g) => g.nombre), primera,
                segunda: [document.getElementById('drawer-titulo').textContent, document.getElementById('drawer-artista').textContent] };
        });
        assert.deepEqual(r.grupo, ['Varios']);
        assert.deepEqual(r.primera, ['Éxitos', 'Varios']);
        assert.deepEqual(r.segunda, ['Éxitos', 'Varios']);
        assert.deepEqual(errores, []);
    });

    test('el recopilatorio del catálogo del programa: caja "Varios" y, desde su tarjeta, el cajón "Éxitos" de "Varios"', async () => {
        // Como lo da el programa: sin intérprete, con el título entero.
        const albumes = (await (await fetch(prueba.programa.url + 'api/albumes')).json()).albumes;
        const delPrograma = albumes.find((a) => a.titulo === TITULO_RECOPILATORIO);
        assert.ok(delPrograma, JSON.stringify(albumes.map((a) => a.titulo)));
        assert.equal(delPrograma.artista, 'Artista Desconocido');

        const { pagina, errores } = await abrirPagina();
        await pagina.click('.artist-card[data-artista-nombre="Varios"]');
        assert.equal(await pagina.textContent('.coleccion-nombre'), 'Varios');
        await pagina.click('.album-card:has-text("Éxitos")');
        await pagina.waitForSelector('#modal-album-drawer', { state: 'visible' });
        const cajon = () => pagina.evaluate(() => ['drawer-titulo', 'drawer-artista'].map((id) => document.getElementById(id).textContent));
        assert.deepEqual(await cajon(), ['Éxitos', 'Varios']);
        assert.deepEqual(await pagina.$$eval('#drawer-lista-pistas .drawer-titulo-pista', (els) => els.map((e) => e.textContent)), ['Uno', 'Dos']);
        // Cerrado y abierto otra vez desde la vitrina redibujada: lo mismo.
        await pagina.click('text=✕ Cerrar Disco');
        await pagina.click('.coleccion-banner button');
        await pagina.click('.artist-card[data-artista-nombre="Varios"]');
        await pagina.click('.album-card:has-text("Éxitos")');
        assert.deepEqual(await cajon(), ['Éxitos', 'Varios']);
        assert.deepEqual(errores, []);
    });
});

describe('el cancionero: una negativa del programa se enseña y no cambia nada', { skip: FALTA || false }, () => {
    test('guardar un arreglo que el programa rechaza y una carpeta rechazada', async () => {
        const { pagina, errores, pedidos } = await abrirPagina({ rutas: ['/api/cancionero/escanear'] });
        await pagina.evaluate(() => cargarCancioneroDesdeBackend());
        const antes = await pagina.evaluate(() => [cancioneroListaCache.length, cancionEditandoId]);
        // La hoja va ligada a una pista que no existe: el programa no la guarda (ok false).
        await pagina.route('**/api/cancionero/guardar', (ruta) => {
            const cuerpo = JSON.parse(ruta.request().postData());
            ruta.continue({ postData: JSON.stringify({ ...cuerpo, pista_id: 987654 }) });
        });
        const toasts = [];
        await pagina.exposeFunction('__anotarToast', (t) => toasts.push(t));
        await pagina.evaluate(() => {
            const mostrar = window.mostrarNotificacionToast;
            window.mostrarNotificacionToast = function (t) { window.__anotarToast(String(t)); return mostrar.apply(this, arguments); };
            document.getElementById('editor-inp-titulo').value = 'Zamba Rechazada';
            document.getElementById('editor-textarea-contenido').value = 'Am G\nhola';
        });
        await pagina.evaluate(() => guardarArregloEnCancionero());
        await esperarQue(() => toasts.length > 0, 'el aviso del guardado');
        assert.deepEqual(toasts, ['⚠️ No se pudo guardar el arreglo en el cancionero']);
        assert.deepEqual(await pagina.evaluate(() => [cancioneroListaCache.length, cancionEditandoId]), antes);
        assert.equal(await pagina.evaluate(() => cancioneroListaCache.some((c) => c.titulo === 'Zamba Rechazada')), false);

        // La carpeta: el programa la rechaza (vacía); el campo vuelve a la carpeta puesta y no se escanea.
        const carpeta = (await (await fetch(prueba.programa.url + 'api/cancionero/carpeta')).json()).ruta;
        await pagina.route('**/api/cancionero/carpeta', (ruta) => (ruta.request().method() === 'POST'
            ? ruta.continue({ postData: JSON.stringify({ ruta: '' }) }) : ruta.continue()));
        toasts.length = 0;
        await pagina.evaluate(() => { document.getElementById('cfg-input-ruta-cancionero').value = '/otra/carpeta'; });
        await pagina.evaluate(() => cambiarCarpetaCancioneroUi());
        await esperarQue(() => toasts.length > 0, 'el aviso de la carpeta');
        assert.deepEqual(toasts, ['⚠️ Ruta vacía']);
        await esperarQue(async () => (await pagina.inputValue('#cfg-input-ruta-cancionero')) === carpeta, 'la carpeta de antes en el campo');
        await comun.dormir(300);
        assert.deepEqual(pedidos, []);
        assert.equal((await (await fetch(prueba.programa.url + 'api/cancionero/carpeta')).json()).ruta, carpeta);
        assert.deepEqual(errores, []);
    });
});

describe('la radio, la megafonía y el visor', { skip: FALTA || false }, () => {
    test('la radio usa su propia luz y su catálogo va a la dirección que da el programa', async () => {
        const { pagina, errores, fuera } = await abrirPagina();
        const luzPa = () => pagina.getAttribute('#pa-global-status-led', 'class');
        assert.equal(await luzPa(), 'pa-status-led listo');
        await pagina.evaluate(() => { conmutarVista('radios'); actualizarAnimacionRadio(true); });
        assert.equal(await luzPa(), 'pa-status-led listo');
        await pagina.evaluate(() => detenerSintoniaRadio());
        assert.equal(await luzPa(), 'pa-status-led listo');
        assert.equal(await pagina.evaluate(() => document.getElementById('radio-master-led').classList.contains('vivo')), false);

        // RIDAZER_URL_RADIOS apunta a un puerto cerrado del bucle local.
        assert.equal(await pagina.evaluate(() => DIRECCION_CATALOGO_ZIDARIV), 'http://127.0.0.1:9');
        await pagina.evaluate(() => sincronizarRadiosZidariv());
        await esperarQue(() => fuera.some((u) => u.startsWith('http://127.0.0.1:9/')), 'la petición del catálogo');
        assert.ok(fuera.every((u) => !u.includes('zidariv.com')), JSON.stringify(fuera));
        assert.deepEqual(errores, []);
    });

    test('las insignias del visor dicen el formato de la pista que suena y "—" sin nada sonando', async () => {
        // Soltar una pista en la tarjeta "siguiente" (la sala, arriba) la carga en la
        // bandeja B y la toca, y "reproduciendo" dice si suena cualquiera de las dos;
        // la pausa es sólo del deck A: la bandeja B se para aparte.
        await prueba.programa.comando({ transporte_deck_b: true, accion_transporte: 'stop' });
        await prueba.programa.callar();
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('espectral'));
        const insignias = () => pagina.evaluate(() => ['badge-codec', 'badge-dr', 'badge-lufs'].map((id) => document.getElementById(id).textContent));
        assert.deepEqual(await insignias(), ['—', 'DYNAMIC RANGE: —', 'INTEGRATED: —']);
        // Viento del Sur: FLAC de 16 bits a 44,1 kHz; Lago Gutiérrez, a 48 kHz.
        for (const [titulo, texto] of [['Viento del Sur', 'FLAC • 16-bit / 44.1 kHz'], ['Lago Gutiérrez', 'FLAC • 16-bit / 48 kHz']]) {
            const id = await pagina.evaluate((t) => {
                const i = bibliotecaPistas.findIndex((p) => p.titulo === t);
                seleccionarPista(i);
                return bibliotecaPistas[i].id;
            }, titulo);
            await esperarQue(async () => {
                const t = await prueba.programa.telemetria();
                return t.reproduciendo && t.pista_id === id;
            }, 'el programa tocando ' + titulo);
            await esperarQue(async () => (await insignias())[0] !== '—', 'la insignia de ' + titulo).catch(() => {});
            assert.equal((await insignias())[0], texto);
        }
        await pagina.evaluate(() => detenerPlayback());
        // Un sondeo que salió antes de parar puede volver aún con "reproduciendo": se
        // espera al programa parado y a un sondeo posterior.
        await esperarQue(async () => !(await prueba.programa.telemetria()).reproduciendo, 'el programa parado');
        await comun.dormir(700);
        await esperarQue(async () => (await insignias())[0] === '—', 'la insignia sin pista');
        assert.deepEqual(await insignias(), ['—', 'DYNAMIC RANGE: —', 'INTEGRATED: —']);
        assert.deepEqual(errores, []);
    });
});
