// Pruebas de la página en Chromium sin pantalla, contra el documento ensamblado
// servido por un servidor de prueba que hace de programa (ver servidor_simulado.js).
//
//   RIDAZER_PAGINA_DOCUMENTO  documento ensamblado por la compilación (si está al día se usa)
//   RIDAZER_PAGINA_SALIDA     carpeta de las capturas de pantalla
'use strict';
const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const comun = require('./navegador_prueba');

const { documentoPagina, ensamblarPagina } = require('../apoyo/ensamblar_pagina');
const { ServidorSimulado } = require('./servidor_simulado');
const { bibliotecaDePrueba } = require('./biblioteca_prueba');

const { CHROMIUM, dormir, opcionesContexto, vigilarErrores } = comun;
const SALIDA = process.env.RIDAZER_PAGINA_SALIDA || path.join(os.tmpdir(), 'ridazer-pruebas-pagina');
const PLAZO_MS = 15000;

let navegador;
let servidor;
let documento;
const contextosAbiertos = [];

const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) =>
    comun.esperarQue(condicion, descripcion, plazo, 50);

// Abre la página en un contexto nuevo. Con ipc, un guion de inicio define
// window.ipc.postMessage como el de la ventana del programa; los mensajes quedan en
// window.__mensajesIpc y (con reenviar) llegan al motor simulado.
async function abrirPagina({ ipc = false, reenviar = true, movil = false, url = null } = {}) {
    const contexto = await navegador.newContext(opcionesContexto(movil, 1));
    contextosAbiertos.push(contexto);
    // Nada sale de la máquina: solo el servidor de prueba responde.
    const propio = url && url.startsWith('http') ? new URL(url).origin + '/' : servidor.url;
    await contexto.route((u) => !u.href.startsWith(propio) && !u.href.startsWith('file:'),
        (ruta) => ruta.abort());
    if (ipc) {
        await contexto.addInitScript((reenviarAlMotor) => {
            window.__mensajesIpc = [];
            window.ipc = {
                postMessage(texto) {
                    window.__mensajesIpc.push(JSON.parse(texto));
                    if (reenviarAlMotor) fetch('/prueba/ipc', { method: 'POST', body: texto }).catch(() => {});
                }
            };
        }, reenviar);
    }
    const pagina = await contexto.newPage();
    const errores = [];
    vigilarErrores(pagina, errores, /Failed to load resource/);
    await pagina.goto(url || servidor.url);
    if (!url) await comun.abrirTablaDeTemas(pagina, PLAZO_MS);
    return { contexto, pagina, errores };
}

function ordenesHttp(nombre) {
    return servidor.comandosHttp.filter((c) => c[nombre] === true);
}

async function mensajesIpc(pagina) {
    return pagina.evaluate(() => window.__mensajesIpc.slice());
}

before(async () => {
    fs.mkdirSync(SALIDA, { recursive: true });
    const doc = documentoPagina(process.env.RIDAZER_PAGINA_DOCUMENTO);
    console.log('# documento de la página: ' + doc.origen);
    documento = doc.texto;
    servidor = await new ServidorSimulado(documento, bibliotecaDePrueba()).iniciar();
    navegador = await comun.lanzarNavegador();
});

// Una prueba que falla no deja su página sondeando durante las siguientes.
afterEach(async () => {
    while (contextosAbiertos.length > 0) {
        const c = contextosAbiertos.pop();
        await c.close().catch(() => {});
    }
});

after(async () => {
    if (navegador) await navegador.close();
    if (servidor) await servidor.detener();
});

describe('carga y navegación', () => {
    test('la página carga sin errores de guion, con la inyección y rutas relativas', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina();
        const info = await pagina.evaluate(() => ({
            puerto: window.PUERTO_RIDAZER_NATIVO,
            raiz: window.BIBLIOTECA_INICIAL && window.BIBLIOTECA_INICIAL.directorio_raiz,
            apiBase: API_BASE,
            pistas: bibliotecaPistas.length,
            vista: vistaActual,
            titulo: document.title
        }));
        assert.equal(info.puerto, servidor.puerto);
        assert.equal(info.raiz, '/musica');
        assert.equal(info.apiBase, '');
        assert.equal(info.pistas, 7);
        assert.equal(info.vista, 'biblioteca');
        assert.equal(info.titulo, 'Do Zevovav Studio • Digital Audio Workstation');
        await esperarQue(() => servidor.peticionesTelemetria > 0, 'un sondeo de telemetría');
        await esperarQue(async () => (await pagina.textContent('#chip-status-backend')).includes('RIDAZER MOTOR: ACTIVO'),
            'chip de conexión activo');
        await dormir(700);
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('abierta como archivo sin inyección usa el bucle local y el puerto 8443', async () => {
        const archivo = path.join(SALIDA, 'pagina_sin_inyeccion.html');
        fs.writeFileSync(archivo, ensamblarPagina());
        const { contexto, pagina, errores } = await abrirPagina({ url: 'file://' + archivo });
        const info = await pagina.evaluate(() => ({ base: API_BASE, puerto: PUERTO_RIDAZER,
            servicios: [URL_TRADUCTOR_WEB, URL_MYMEMORY_WEB, DIRECCION_CATALOGO_ZIDARIV, BASE_ITUNES, BASE_WIKIPEDIA_ES, BASE_WIKIPEDIA_EN] }));
        assert.equal(info.base, 'http://127.0.0.1:8443');
        assert.equal(info.puerto, 8443);
        // Sin las direcciones que inyecta el programa, las de los servicios reales.
        assert.deepEqual(info.servicios, ['https://translate.googleapis.com', 'https://api.mymemory.translated.net',
            'https://api.zidariv.com.ar', 'https://itunes.apple.com', 'https://es.wikipedia.org', 'https://en.wikipedia.org']);
        assert.deepEqual(errores.filter((e) => !/Failed to fetch|ERR_/.test(e)), []);
        await contexto.close();
    });

    test('las pestañas, la barra lateral y las teclas cambian de vista', async () => {
        const { contexto, pagina, errores } = await abrirPagina();
        const vistas = [
            ['#tab-btn-lounge', 'lounge_dj', 'view-lounge-dj', 'side-tool-lounge'],
            ['#tab-btn-radio', 'radios', 'view-radios', 'side-tool-radio'],
            ['#tab-btn-master-eq', 'master_eq', 'view-master-eq', 'side-tool-eq'],
            ['#tab-btn-digicom', 'digicom', 'view-digicom', 'side-tool-digicom'],
            ['#tab-btn-lyrics', 'lyrics', 'view-lyrics', 'side-tool-lyrics'],
            ['#tab-btn-pa', 'megafonia', 'view-megafonia', 'side-tool-pa'],
            ['#tab-btn-wave', 'espectral', 'view-espectral', 'side-tool-wave'],
            ['#side-tool-bib', 'biblioteca', 'view-biblioteca', 'side-tool-bib']
        ];
        const estado = () => pagina.evaluate(() => ({
            vista: vistaActual,
            visibles: [...document.querySelectorAll('.work-view-container > section')]
                .filter((s) => getComputedStyle(s).display !== 'none').map((s) => s.id),
            pestanas: [...document.querySelectorAll('.nav-tab-item.activa')].map((b) => b.id),
            laterales: [...document.querySelectorAll('.tool-btn.activo')].map((b) => b.id),
            letras: document.getElementById('btn-transport-lyrics').classList.contains('activo')
        }));
        for (const [boton, clave, seccion, lateral] of vistas) {
            await pagina.click(boton);
            const e = await estado();
            assert.equal(e.vista, clave);
            assert.deepEqual(e.visibles, [seccion], 'solo se ve ' + seccion);
            assert.equal(e.pestanas.length, 1);
            assert.deepEqual(e.laterales, [lateral]);
            assert.equal(e.letras, clave === 'lyrics');
        }
        // El dock plegado se despliega al entrar en la sesión de mezcla, en su media bin.
        await pagina.evaluate(() => conmutarPlegadoInspector(true));
        assert.equal(await pagina.isVisible('#btn-expand-inspector'), true);
        await pagina.click('#tab-btn-lounge');
        assert.equal(await pagina.evaluate(() => document.getElementById('dock-inspector-derecho').classList.contains('colapsado')), false);
        assert.equal(await pagina.isVisible('#dock-pane-mediabin'), true);
        // Teclas: L letras, P megafonía; una clave desconocida oculta todas las vistas.
        await pagina.keyboard.press('l');
        assert.equal((await estado()).vista, 'lyrics');
        await pagina.keyboard.press('p');
        assert.deepEqual((await estado()).visibles, ['view-megafonia']);
        await pagina.evaluate(() => conmutarVista('no-existe'));
        assert.deepEqual((await estado()).visibles, []);
        // La barra lateral expandida se recuerda tras recargar.
        await pagina.click('#btn-toggle-sidebar');
        await pagina.reload();
        await comun.abrirTablaDeTemas(pagina);
        assert.equal(await pagina.evaluate(() => document.getElementById('toolbar-left-panel').classList.contains('expandida')
            && document.body.classList.contains('sidebar-expandida')), true);
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('la paleta tonal elegida recolorea y sobrevive a la recarga', async () => {
        const { contexto, pagina, errores } = await abrirPagina();
        const fondo = () => pagina.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg-obsidian-root').trim());
        assert.match(await fondo(), /^oklch\(0\.12 0\.012 260\)$/);
        await pagina.selectOption('#select-estilo-tonal', 'esmeralda-dub');
        assert.equal(await pagina.evaluate(() => document.body.classList.contains('tema-esmeralda-dub')), true);
        assert.equal((await fondo()).toLowerCase(), '#0a0f0d');
        assert.equal(await pagina.evaluate(() => nombresVisuales.crt_p31), 'OSCILOSCOPIO: CRT P31 (ESMERALDA)');
        await pagina.reload();
        await comun.abrirTablaDeTemas(pagina);
        assert.equal(await pagina.evaluate(() => document.body.className.split(/\s+/).filter((c) => c.startsWith('tema-')).join()),
            'tema-esmeralda-dub');
        assert.equal(await pagina.inputValue('#select-estilo-tonal'), 'esmeralda-dub');
        assert.equal((await fondo()).toLowerCase(), '#0a0f0d');
        // Cada paleta redefine las diecinueve variables de color.
        const tokens = await pagina.evaluate(() => {
            const nombres = ['bg-obsidian-root', 'bg-studio-panel', 'bg-studio-subpanel', 'bg-studio-header', 'border-studio',
                'border-studio-subtle', 'text-primary', 'text-secondary', 'text-muted', 'icono-apagado', 'icono-apagado-hover',
                'vino-tinto-base', 'vino-tinto-encendido', 'vino-tinto-neon', 'vino-tinto-glow', 'vino-tinto-glow-intenso',
                'ambar-led', 'cian-analitico', 'verde-fosforo'];
            const raiz = getComputedStyle(document.documentElement);
            const res = {};
            for (const tema of ['champagne-kissaten', 'azul-traful', 'esmeralda-dub', 'rosa-pastel', 'bandoneon-noir', 'fuego-gitano']) {
                conmutarEstiloTonal(tema);
                const b = getComputedStyle(document.body);
                res[tema] = nombres.filter((n) => b.getPropertyValue('--' + n).trim() === raiz.getPropertyValue('--' + n).trim());
            }
            return res;
        });
        for (const [tema, iguales] of Object.entries(tokens)) assert.deepEqual(iguales, [], tema + ' redefine todo');
        // Una clave desconocida deja los colores por defecto.
        await pagina.evaluate(() => conmutarEstiloTonal('no-existe'));
        assert.match(await fondo(), /^oklch\(0\.12 0\.012 260\)$/);
        assert.deepEqual(errores, []);
        await contexto.close();
    });
});

describe('transporte y secuencia', () => {
    test('elegir una pista envía "track" con indice, id y ruta (HTTP y IPC)', async () => {
        servidor.reiniciarRegistro();
        const http = await abrirPagina();
        await http.pagina.click('#tbody-pistas tr:nth-child(5)');
        const orden = await esperarQue(() => ordenesHttp('track')[0], 'orden track por HTTP');
        assert.deepEqual(orden, { track: true, indice: 4, id: 22, ruta: '/musica/Orquesta Típica/Noches de Tango/02.flac' });
        assert.equal(ordenesHttp('play').length, 0, 'elegir una pista no manda "play"');
        // El texto de fuera entra como texto: ni marcas ni guiones.
        const titulo = await http.pagina.evaluate(() => ({
            texto: document.getElementById('lbl-titulo').textContent,
            imagenes: document.querySelectorAll('.transport-info img, #header-pista-badge img').length,
            inyectado: window.__inyectado,
            cabecera: document.getElementById('header-pista-txt').textContent
        }));
        assert.equal(titulo.texto, '<img src=x onerror="window.__inyectado=1">Bandoneón');
        assert.equal(titulo.imagenes, 0);
        assert.equal(titulo.inyectado, undefined);
        assert.equal(titulo.cabecera, 'Orquesta Típica - <img src=x onerror="window.__inyectado=1">Bandoneón');
        assert.deepEqual(http.errores, []);
        await http.contexto.close();

        servidor.reiniciarRegistro();
        const ipc = await abrirPagina({ ipc: true });
        await ipc.pagina.click('#tbody-pistas tr:nth-child(2)');
        const mensajes = await mensajesIpc(ipc.pagina);
        assert.deepEqual(mensajes.filter((m) => m.accion === 'track'),
            [{ accion: 'track', indice: 1, id: 12, ruta: '/musica/Los Andes/Atardecer en Bariloche/02.flac' }]);
        await esperarQue(() => servidor.mensajesIpc.some((m) => m.accion === 'track'), 'el motor recibe la pista');
        await esperarQue(() => ipc.pagina.evaluate(() => reproduciendo), 'la página reproduce');
        assert.equal(servidor.comandosHttp.filter((c) => c.track).length, 0, 'con IPC no hay POST');
        assert.deepEqual(ipc.errores, []);
        await ipc.contexto.close();
    });

    test('siguiente y anterior siguen la cola, el álbum y la biblioteca', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        const ids = () => pagina.evaluate(() => window.__mensajesIpc.filter((m) => m.accion === 'track').map((m) => m.id));
        const limpiar = () => pagina.evaluate(() => { window.__mensajesIpc.length = 0; });

        // Álbum: desde la última pista vuelve a la primera; desde la primera, anterior va a la última.
        await pagina.evaluate(() => seleccionarPista(2));          // Cerro Otto, última del álbum 1
        await limpiar();
        await pagina.evaluate(() => avanzarPistaSiguiente());
        await pagina.evaluate(() => avanzarPistaSiguiente());
        await pagina.evaluate(() => retrocederPistaAnterior());
        await pagina.evaluate(() => retrocederPistaAnterior());
        assert.deepEqual(await ids(), [11, 12, 11, 13]);

        // Pasados 3 s, anterior solo vuelve al principio.
        await limpiar();
        await pagina.evaluate(() => { tiempoActualSeg = 5; retrocederPistaAnterior(); });
        assert.deepEqual(await pagina.evaluate(() => window.__mensajesIpc), [{ accion: 'seek', segundos: 0 }]);
        assert.equal(await pagina.evaluate(() => tiempoActualSeg), 0);

        // Cola: sigue sus entradas; al final continúa con el álbum de la pista que suena.
        await limpiar();
        await pagina.evaluate(() => {
            colaReproduccion = [bibliotecaPistas[6], bibliotecaPistas[3]];   // 32, 21
            reproducirPistaDeLista(0);
            avanzarPistaSiguiente();
            avanzarPistaSiguiente();
        });
        assert.deepEqual(await ids(), [32, 21, 22]);
        await limpiar();
        await pagina.evaluate(() => { colaIdxActual = 1; tiempoActualSeg = 0; retrocederPistaAnterior(); });
        assert.deepEqual(await ids(), [32]);

        // Biblioteca: sin álbumes, el orden de la lista plana, dando la vuelta.
        await limpiar();
        await pagina.evaluate(() => {
            modoReproduccionCola = false;
            bibliotecaAlbumes = [];
            albumEnReproduccionActual = null;
            albumSeleccionadoActual = null;
            seleccionarPista(6);
            avanzarPistaSiguiente();
            tiempoActualSeg = 0;
            retrocederPistaAnterior();
            tiempoActualSeg = 0;
            retrocederPistaAnterior();
        });
        assert.deepEqual(await ids(), [32, 11, 32, 31]);

        // Sin nada que tocar, la orden va al back end.
        await limpiar();
        await pagina.evaluate(() => { bibliotecaPistas = []; pistaActivaGlobal = null; tiempoActualSeg = 0;
            avanzarPistaSiguiente(); retrocederPistaAnterior(); });
        assert.deepEqual((await pagina.evaluate(() => window.__mensajesIpc)).map((m) => m.accion), ['next', 'prev']);
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('el back end que cambia de pista actualiza la página; un id desconocido no cambia nada', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        await pagina.evaluate(() => sincronizarPistaActivaDesdeBackend(31));
        let e = await pagina.evaluate(() => ({ idx: pistaActivaIdx, titulo: document.getElementById('lbl-titulo').textContent,
            dur: duracionTotalSeg, album: albumEnReproduccionActual && albumEnReproduccionActual.id,
            tarjeta: [...document.querySelectorAll('.album-card.disco-activo-sonando')].map((c) => c.dataset.albumId) }));
        assert.deepEqual(e, { idx: 5, titulo: 'Río Abajo', dur: 240, album: 'alb-3', tarjeta: ['alb-3'] });
        await pagina.evaluate(() => { sincronizarPistaActivaDesdeBackend(999); sincronizarPistaActivaDesdeBackend(0); });
        e = await pagina.evaluate(() => ({ idx: pistaActivaIdx, titulo: document.getElementById('lbl-titulo').textContent }));
        assert.deepEqual(e, { idx: 5, titulo: 'Río Abajo' });
        assert.deepEqual(await mensajesIpc(pagina), [], 'no se manda nada de vuelta');
        // El sondeo trae la pista del motor; justo tras elegir otra, la respuesta que
        // aún dice la vieja no deshace la elección hasta que el motor informa.
        servidor.motor.pista_id = 31;
        await dormir(1200);
        await pagina.evaluate(() => seleccionarPista(1));                     // 12
        await dormir(1500);
        assert.equal(await pagina.textContent('#lbl-titulo'), 'Lago Gutiérrez');
        servidor.motor.pista_id = 12;
        await dormir(1200);
        servidor.motor.pista_id = 21;                                        // el motor pasa a otra por su cuenta
        await esperarQue(async () => (await pagina.textContent('#lbl-titulo')) === 'Milonga Triste', 'pista 21 del motor');
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('al final de una pista se avanza exactamente una vez (sondeo y pulso)', async () => {
        // Sondeo por HTTP: el motor simulado informa del final hasta recibir la pista nueva.
        servidor.reiniciarRegistro();
        const http = await abrirPagina();
        await http.pagina.click('#tbody-pistas tr:nth-child(1)');
        await esperarQue(() => servidor.motor.pista_id === 11, 'pista 11 cargada');
        await esperarQue(() => http.pagina.evaluate(() => reproduciendo), 'página reproduciendo');
        servidor.motor.tiempo = servidor.motor.duracion - 0.1;
        servidor.motor.fin_de_pista = true;
        await esperarQue(() => ordenesHttp('track').length >= 2, 'avance automático');
        await dormir(3000);
        assert.deepEqual(ordenesHttp('track').map((o) => o.id), [11, 12]);
        assert.deepEqual(http.errores, []);
        await http.contexto.close();

        // Pulso y sondeo a la vez: un solo avance.
        servidor.reiniciarRegistro();
        const ipc = await abrirPagina({ ipc: true });
        await ipc.pagina.evaluate(() => seleccionarPista(3));                 // 21, Milonga Triste (171 s)
        await esperarQue(() => servidor.motor.pista_id === 21, 'pista 21 cargada');
        servidor.motor.tiempo = 170.9;
        servidor.motor.fin_de_pista = true;
        await ipc.pagina.evaluate(() => {
            for (let i = 0; i < 20; i++) {
                window.__pulsoTelemetriaNativa60Fps(0.5, 0.5, 170.8, 171, true, i > 10, new Array(31).fill(0.2),
                    new Array(256).fill(0), 0.1, 0.1, 0.1, 1, 1, 0);
            }
        });
        await dormir(2500);
        const avances = (await mensajesIpc(ipc.pagina)).filter((m) => m.accion === 'track').map((m) => m.id);
        assert.deepEqual(avances, [21, 22]);
        assert.deepEqual(ipc.errores, []);
        await ipc.contexto.close();

        // Carga lenta (máquina cargada): el motor ya informa la pista nueva pero sigue
        // con el fin de la anterior más allá de la guarda de 1,4 s; no hay un segundo avance.
        servidor.reiniciarRegistro();
        const lenta = await abrirPagina();
        await lenta.pagina.click('#tbody-pistas tr:nth-child(6)');              // 31, Río Abajo
        await esperarQue(() => servidor.motor.pista_id === 31, 'pista 31 cargada');
        await esperarQue(() => lenta.pagina.evaluate(() => reproduciendo), 'página reproduciendo');
        servidor.retrasoCargaMs = 3500;
        servidor.motor.tiempo = servidor.motor.duracion;
        servidor.motor.reproduciendo = false;
        servidor.motor.fin_de_pista = true;
        await esperarQue(() => ordenesHttp('track').length >= 2, 'avance automático');
        await esperarQue(() => servidor.motor.reproduciendo, 'la pista nueva suena', 10000);
        await dormir(2500);
        assert.deepEqual(ordenesHttp('track').map((o) => o.id), [31, 32]);
        assert.equal(await lenta.pagina.textContent('#lbl-titulo'), 'Puerto Madryn');
        assert.deepEqual(lenta.errores, []);
        await lenta.contexto.close();
    });

    test('los eventos del sistema se muestran como avisos, una vez y como texto', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => {
            window.__avisos = [];
            const original = window.mostrarNotificacionToast;
            window.mostrarNotificacionToast = (t) => { window.__avisos.push(t); original(t); };
        });
        servidor.eventos.push(
            { nivel: 'Exito', codigo: 'BIBLIOTECA', descripcion: 'Escaneo completo' },
            { nivel: 'Advertencia', codigo: 'DAC', descripcion: '<b>Frecuencia</b> cambiada' },
            { nivel: 'ErrorCritico', codigo: 'AUDIO', descripcion: 'Sin dispositivo' },
            { nivel: 'Info', codigo: 'RED', descripcion: 'LAN lista' });
        await esperarQue(() => pagina.evaluate(() => window.__avisos.length >= 4), 'cuatro avisos');
        await dormir(1200);
        assert.deepEqual(await pagina.evaluate(() => window.__avisos), [
            '✅ [BIBLIOTECA] Escaneo completo',
            '⚠️ [DAC] <b>Frecuencia</b> cambiada',
            '🚨 [AUDIO] Sin dispositivo',
            'ℹ️ [RED] LAN lista'
        ]);
        const aviso = await pagina.evaluate(() => {
            const t = document.getElementById('ridazer-toast');
            return { texto: t.textContent, hijos: t.children.length, visible: t.classList.contains('visible') };
        });
        assert.deepEqual(aviso, { texto: 'ℹ️ [RED] LAN lista', hijos: 0, visible: true });
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('las sub-acciones nunca pisan el nombre de la acción; solo se usa el primer canal', async () => {
        servidor.reiniciarRegistro();
        const ipc = await abrirPagina({ ipc: true });
        const m = await ipc.pagina.evaluate(() => {
            window.__segundoCanal = [];
            window.chrome = window.chrome || {};
            window.chrome.webview = { postMessage: (t) => window.__segundoCanal.push(t) };
            window.__mensajesIpc.length = 0;
            enviarComando('transporte_deck_b', { accion: 'pause', accion_transporte: 'pause' });
            enviarComando('comando_cue_pfl', { accion: 'stop', pista_id: 31, ruta: '/m/a.flac' });
            enviarComando('ejecutar_loop_deck', { accion: 'reloop', deck: 1 });
            enviarComando('play', { accion: 'stop' });
            return { ipc: window.__mensajesIpc.slice(), segundo: window.__segundoCanal.length };
        });
        assert.deepEqual(m.ipc, [
            { accion: 'transporte_deck_b', accion_transporte: 'pause' },
            { accion: 'comando_cue_pfl', pista_id: 31, ruta: '/m/a.flac', accion_cue: 'stop' },
            { accion: 'ejecutar_loop_deck', deck: 1, accion_loop: 'reloop' },
            { accion: 'play' }
        ]);
        assert.equal(m.segundo, 0);
        await ipc.contexto.close();

        servidor.reiniciarRegistro();
        const http = await abrirPagina();
        await http.pagina.evaluate(() => enviarComando('comando_cue_pfl', { accion: 'seek', seek_s: 12.5 }));
        const cuerpo = await esperarQue(() => servidor.comandosHttp.find((c) => c.comando_cue_pfl), 'POST de la preescucha');
        assert.deepEqual(cuerpo, { comando_cue_pfl: true, seek_s: 12.5, accion_cue: 'seek' });
        assert.deepEqual(http.errores, []);
        await http.contexto.close();
    });

    test('el espacio alterna la reproducción salvo dentro de un campo de texto', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina({ ipc: true });
        await pagina.keyboard.press('Space');
        await esperarQue(() => servidor.motor.reproduciendo, 'el motor reproduce');
        await pagina.keyboard.press('Space');
        assert.deepEqual((await mensajesIpc(pagina)).map((m) => m.accion), ['play', 'pause']);
        await pagina.evaluate(() => { abrirModalConfiguracion(); cambiarPestanaConfig('biblioteca'); });
        await pagina.focus('#cfg-input-ruta');
        await pagina.keyboard.press('Space');
        assert.deepEqual((await mensajesIpc(pagina)).map((m) => m.accion), ['play', 'pause']);
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#modal-configuracion'), false, 'Escape cierra el diálogo');
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('la pestaña Tapas y Metadatos muestra cuatro interruptores encendidos que no se envían', async () => {
        const { contexto, pagina, errores } = await abrirPagina({ ipc: true });
        await pagina.evaluate(() => abrirModalConfiguracion());
        assert.equal(await pagina.isVisible('#cfg-pane-proveedores'), false);
        await pagina.click('#btn-cfg-tab-prov');
        assert.equal(await pagina.isVisible('#cfg-pane-proveedores'), true);
        assert.equal(await pagina.isVisible('#cfg-pane-acustica'), false);
        assert.match(await pagina.getAttribute('#btn-cfg-tab-prov', 'class'), /\bactivo\b/);
        const ids = ['cfg-opt-local-covers', 'cfg-opt-itunes-hd', 'cfg-opt-musicbrainz', 'cfg-opt-wikipedia'];
        const filas = await pagina.$$eval('#cfg-pane-proveedores .cfg-switch-row', (fs) => fs.map((f) => ({
            id: f.querySelector('input[type=checkbox]').id,
            marcado: f.querySelector('input[type=checkbox]').checked,
            titulo: f.querySelector('.cfg-switch-title').textContent,
        })));
        assert.deepEqual(filas.map((f) => f.id), ids);
        assert.ok(filas.every((f) => f.marcado));
        assert.equal(filas[0].titulo, 'Carátulas Locales en Disco (Prioridad Máxima)');
        const antes = (await mensajesIpc(pagina)).length;
        await pagina.click('#cfg-pane-proveedores .spectrum-toggle >> nth=1');
        assert.equal(await pagina.isChecked('#cfg-opt-itunes-hd'), false);
        assert.equal((await mensajesIpc(pagina)).length, antes, 'el interruptor no se envía');
        await pagina.reload();
        assert.equal(await pagina.isChecked('#cfg-opt-itunes-hd'), true, 'cada carga empieza encendido');
        assert.deepEqual(errores, []);
        await contexto.close();
    });
});

describe('media bin', () => {
    // 350 temas en 35 álbumes; las claves Camelot de los casos, en los primeros.
    function bibliotecaGrande() {
        const claves = ['8A', '8B', '7A', '9A', '10A', '12B', '1B', '11B', '12A', '3A'];
        const albumes = [];
        for (let a = 0; a < 35; a++) {
            const pistas = [];
            for (let n = 0; n < 10; n++) {
                const id = a * 10 + n + 1;
                pistas.push({ id, db_id: id, titulo: 'Tema ' + id, artista: 'Intérprete ' + a, album: 'Disco ' + a,
                    ruta_archivo: '/musica/' + a + '/' + n + '.flac', duracion: '3:00', duracion_segundos: 180,
                    favorito: false, tonalidad: claves[(a * 10 + n) % claves.length], bpm: 100 + n });
            }
            albumes.push({ id: 'g-' + a, titulo: 'Disco ' + a, artista: 'Intérprete ' + a, anio: 2000, genero: 'Jazz', total_pistas: 10, pistas });
        }
        return { directorio_raiz: '/musica', albumes };
    }

    test('350 temas dan 200 filas y la línea de los demás; el filtro Camelot', async () => {
        const grande = await new ServidorSimulado(documento, bibliotecaGrande()).iniciar();
        try {
            const { pagina, errores } = await abrirPagina({ url: grande.url });
            await pagina.waitForFunction(() => bibliotecaPistas.length === 350);
            await pagina.click('#btn-tab-mediabin');
            assert.equal(await pagina.locator('#mediabin-tracks-list .mediabin-fila').count(), 200);
            assert.equal(await pagina.textContent('#mediabin-tracks-list .mediabin-mas'), '+ 150 temas más. Usa el buscador para afinar.');
            assert.equal(await pagina.textContent('#mediabin-count-lbl'), '350 PISTAS (DISPONIBLES)');

            const clavesCompatibles = async (referencia) => {
                await pagina.evaluate((r) => {
                    pistaActivaIdx = bibliotecaPistas.findIndex((p) => p.tonalidad === r);
                    renderizarMediaBin();
                }, referencia);
                return [...new Set(await pagina.$$eval('#mediabin-tracks-list .mediabin-tono', (els) => els.map((e) => e.textContent)))].sort();
            };
            await pagina.click('#chip-filter-camelot');
            assert.deepEqual(await clavesCompatibles('8A'), ['7A', '8A', '8B', '9A']);
            assert.equal(await pagina.textContent('#mediabin-count-lbl'), '140 PISTAS (CAMELOT 8A)');
            assert.deepEqual(await clavesCompatibles('12B'), ['11B', '12A', '12B', '1B']);
            assert.deepEqual(await pagina.evaluate(() => [['8A', '10A'], ['12B', '1B'], ['1B', '12B'], ['x', 'y'], ['3A', '3A']]
                .map(([a, b]) => sonTonosCompatibles(a, b))), [false, true, true, false, true]);
            // Sin nada que pase los filtros, el aviso.
            await pagina.fill('#mediabin-search-input', 'no existe');
            assert.equal(await pagina.textContent('#mediabin-tracks-list'), 'No se encontraron temas con los filtros activos.');
            assert.deepEqual(errores, []);
        } finally {
            await grande.detener();
        }
    });
});

describe('DIGICOM y lector de CD', () => {
    // Las alertas de la página se anotan y se cierran.
    function anotarAlertas(pagina) {
        const alertas = [];
        pagina.on('dialog', (d) => { alertas.push(d.message()); d.dismiss().catch(() => {}); });
        return alertas;
    }

    test('el editor de una fila llena el formulario y guardar manda una corrección con id y textos recortados', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        const alertas = anotarAlertas(pagina);
        // La fila de «Milonga Triste» (id 21, posición 3): su botón ✎.
        const fila = pagina.locator('#tbody-pistas tr', { hasText: 'Milonga Triste' });
        await fila.locator('button[title="Editor de etiquetas y muestras"]').click();
        assert.equal(await pagina.isVisible('#view-digicom'), true);
        const form = await pagina.evaluate(() => ({
            titulo: document.getElementById('digicom-inp-titulo').value,
            artista: document.getElementById('digicom-inp-artista').value,
            album: document.getElementById('digicom-inp-album').value,
            badge: document.getElementById('digicom-badge-file').textContent,
            sel: document.getElementById('digicom-selector-track').value,
            opciones: Array.from(document.querySelectorAll('#digicom-selector-track option')).map((o) => o.textContent)
        }));
        assert.deepEqual(form, {
            titulo: 'Milonga Triste', artista: 'Orquesta Típica', album: 'Noches de Tango', badge: '#4 • Milonga Triste', sel: '3',
            opciones: ['-- Seleccionar Pista de la Biblioteca --', '#1 - Los Andes - Viento del Sur', '#2 - Los Andes - Lago Gutiérrez',
                '#3 - Los Andes - Cerro Otto', '#4 - Orquesta Típica - Milonga Triste',
                '#5 - Orquesta Típica - <img src=x onerror="window.__inyectado=1">Bandoneón', '#6 - Trío Ñandú - Río Abajo',
                '#7 - Trío Ñandú - Puerto Madryn']
        });
        // Un título vacío: la alerta y nada sale.
        await pagina.fill('#digicom-inp-titulo', '   ');
        await pagina.click('.digicom-btn-guardar');
        assert.deepEqual(alertas, ['Por favor completa al menos el título y el artista.']);
        assert.deepEqual(await mensajesIpc(pagina), []);
        // Guardar: una sola orden con la posición, el id y los textos recortados.
        await pagina.fill('#digicom-inp-titulo', '  Milonga Alegre ');
        await pagina.fill('#digicom-inp-artista', ' Orquesta Nueva');
        await pagina.fill('#digicom-inp-year', '1999');
        await pagina.click('.digicom-btn-guardar');
        assert.deepEqual(await mensajesIpc(pagina), [
            { accion: 'guardar_digicom_tags', indice: 3, titulo: 'Milonga Alegre', artista: 'Orquesta Nueva', album: 'Noches de Tango', id: 21 }
        ]);
        assert.equal(await pagina.textContent('#digicom-log-txt'),
            '💾 METADATOS ACTUALIZADOS EN MEMORIA: Orquesta Nueva - Milonga Alegre (Pista #4)');
        assert.equal(await pagina.textContent('#digicom-log-txt b'), 'Milonga Alegre');
        assert.equal(await pagina.textContent('#digicom-selector-track option[value="3"]'), '#4 - Orquesta Nueva - Milonga Alegre');
        // No es la pista que suena: la barra de transporte no cambia.
        assert.notEqual(await pagina.textContent('#lbl-titulo'), 'Milonga Alegre');
        assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
        assert.deepEqual(errores, []);
    });

    test('guardar la pista que suena cambia las etiquetas del reproductor', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        await pagina.evaluate(() => seleccionarPista(1));
        await pagina.evaluate(() => conmutarVista('digicom'));
        await pagina.click('.digicom-btn-activa');
        assert.equal(await pagina.inputValue('#digicom-inp-titulo'), 'Lago Gutiérrez');
        await pagina.fill('#digicom-inp-titulo', 'Lago Escondido');
        await pagina.click('.digicom-btn-guardar');
        assert.equal(await pagina.textContent('#lbl-titulo'), 'Lago Escondido');
        assert.equal(await pagina.textContent('#header-pista-txt'), 'Los Andes - Lago Escondido');
        const guardadas = (await mensajesIpc(pagina)).filter((m) => m.accion === 'guardar_digicom_tags');
        assert.deepEqual(guardadas.map((m) => [m.indice, m.id]), [[1, 12]]);
        assert.deepEqual(errores, []);
    });

    test('herramientas: la orden, la línea en ámbar y el resultado empujado (con y sin pista en el deck A)', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        await pagina.evaluate(() => conmutarVista('digicom'));
        const lineas = [];
        for (const op of ['normalizar', 'dc_offset', 'fade', 'invertir_fase']) {
            await pagina.click(`.digicom-herramienta[onclick*="'${op}'"]`);
            lineas.push(await pagina.textContent('#digicom-log-txt'));
        }
        assert.deepEqual(await mensajesIpc(pagina), ['normalizar', 'dc_offset', 'fade', 'invertir_fase']
            .map((operacion) => ({ accion: 'procesar_digicom_audio', operacion })));
        assert.equal(lineas[3], '⚙️ PROCESANDO CIRUGÍA PCM EN RAM: [INVERTIR_FASE]...');
        const empuje = (guion) => pagina.evaluate((g) => {
            eval(g);
            const el = document.getElementById('digicom-log-txt');
            return { texto: el.textContent, color: el.style.color };
        }, guion);
        assert.deepEqual(await empuje('if (window.notificarResultadoDigicom) window.notificarResultadoDigicom("invertir_fase");'),
            { texto: '✓ FASE DE CANAL R INVERTIDA A 180° (RESOLUCIÓN DE ANTIFASE) • BUFFER EN RAM LISTO', color: 'var(--verde-fosforo)' });
        assert.deepEqual(await empuje('if (window.notificarResultadoDigicom) window.notificarResultadoDigicom("otra");'),
            { texto: '✓ OPERACIÓN QUIRÚRGICA EXITOSA • BUFFER EN RAM LISTO', color: 'var(--verde-fosforo)' });
        assert.deepEqual(await empuje('if (window.notificarResultadoDigicom) window.notificarResultadoDigicom("fade", false);'),
            { texto: '⚠️ SIN PISTA EN EL DECK A • NADA QUE PROCESAR', color: 'var(--ambar-led)' });
        assert.deepEqual(errores, []);
    });

    test('en un teléfono guardar y las herramientas no mandan nada y lo dicen', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ movil: true });
        await pagina.evaluate(() => conmutarVista('digicom'));
        await pagina.fill('#digicom-inp-titulo', 'Otro título');
        await pagina.click('.digicom-btn-guardar');
        assert.equal(await pagina.textContent('#digicom-log-txt'), '⚠️ DISPONIBLE SOLO EN LA VENTANA DE ESCRITORIO');
        await pagina.evaluate(() => { document.getElementById('digicom-log-txt').textContent = ''; });
        await pagina.click('.digicom-herramienta >> nth=0');
        assert.equal(await pagina.textContent('#digicom-log-txt'), '⚠️ DISPONIBLE SOLO EN LA VENTANA DE ESCRITORIO');
        assert.equal(await pagina.evaluate(() => document.getElementById('digicom-log-txt').style.color), 'var(--ambar-led)');
        await dormir(300);
        assert.deepEqual(servidor.comandosHttp.filter((c) => c.guardar_digicom_tags || c.procesar_digicom_audio), []);
        assert.equal(await pagina.evaluate(() => bibliotecaPistas[0].titulo), 'Viento del Sur');
        assert.deepEqual(errores, []);
    });

    test('CD: la respuesta de "/api/cd", una bandeja sin TOC y una sola expulsión por IPC', async () => {
        servidor.reiniciarRegistro();
        servidor.estadoCd = {
            unidades_detectadas: ['E'], unidad_activa: 'E', disco_presente: true, bandeja_abierta: false,
            mensaje: 'Unidad E: lista con CD-DA reconocido',
            toc: { disco_titulo: 'Disco <b>Uno</b>', disco_artista: '', pistas: [
                { numero: 3, titulo: 'Tres', artista: 'Ana', duracion_segundos: 340.2 },
                { numero: 12, titulo: 'Doce', artista: 'Beto', duracion_segundos: 59.99 }] }
        };
        const { pagina, errores } = await abrirPagina({ ipc: true, reenviar: false });
        await pagina.click('#side-tool-eject');
        await esperarQue(async () => (await pagina.textContent('#cd-badge-estado')) === 'DISCO RECONOCIDO', 'el disco reconocido');
        const vista = () => pagina.evaluate(() => ({
            sub: document.getElementById('cd-modal-subtitulo').textContent,
            nombre: document.getElementById('cd-disco-nombre').textContent,
            artista: document.getElementById('cd-disco-artista').textContent,
            mensaje: document.getElementById('cd-disco-mensaje').textContent,
            badge: document.getElementById('cd-badge-estado').textContent,
            color: getComputedStyle(document.getElementById('cd-badge-estado')).color,
            filas: Array.from(document.querySelectorAll('#cd-tracks-tbody tr')).map((f) => Array.from(f.cells).map((c) => c.textContent))
        }));
        assert.deepEqual(await vista(), {
            sub: 'Unidad Óptica [E:] • Red Book IEC 60908 Bit-Perfect 44.1 kHz / 16-bit', nombre: 'Disco <b>Uno</b>',
            artista: 'Lector Local', mensaje: 'Unidad E: lista con CD-DA reconocido', badge: 'DISCO RECONOCIDO',
            color: 'rgb(74, 222, 128)',
            filas: [['03', 'Tres', 'Ana', '5:40', '▶ TOCAR'], ['12', 'Doce', 'Beto', '0:59', '▶ TOCAR']]
        });
        assert.deepEqual(await mensajesIpc(pagina), [{ accion: 'comando_cd', accion_cd: 1 }]);
        // Tocar avisa y no cambia la barra del reproductor.
        const titulo = await pagina.textContent('#lbl-titulo');
        await pagina.click('.cd-btn-tocar >> nth=0');
        await esperarQue(async () => (await pagina.textContent('#ridazer-toast')).includes('La reproducción directa del CD aún no está disponible'), 'el aviso');
        assert.equal(await pagina.textContent('#lbl-titulo'), titulo);
        // Un estado sin TOC: los textos de bandeja vacía y las filas de antes.
        await pagina.evaluate(() => recibirEstadoLectorCd({ unidades_detectadas: ['E'], unidad_activa: 'E', disco_presente: false, mensaje: '' }));
        const sinToc = await vista();
        assert.deepEqual([sinToc.nombre, sinToc.artista, sinToc.badge, sinToc.color, sinToc.filas.length],
            ['Bandeja Vacía o Sin Disco', 'Inserte un disco compacto de audio Red Book', 'SIN DISCO', 'rgb(245, 158, 11)', 2]);
        // Con TOC pero sin disco presente no se da por reconocido.
        await pagina.evaluate(() => recibirEstadoLectorCd({ unidad_activa: 'E', disco_presente: false, toc: { pistas: [] } }));
        assert.equal(await pagina.textContent('#cd-badge-estado'), 'SIN DISCO');
        // Expulsar: una sola orden, por IPC; nada por HTTP.
        const antes = servidor.peticionesCd.length;
        await pagina.click('text=Expulsar Bandeja (⏏)');
        assert.equal(await pagina.textContent('#cd-badge-estado'), 'EXPULSANDO BANDEJA...');
        await dormir(300);
        assert.deepEqual((await mensajesIpc(pagina)).slice(1), [{ accion: 'comando_cd', accion_cd: 0 }]);
        assert.equal(servidor.peticionesCd.length, antes);
        // Un clic en el fondo cierra el diálogo; uno dentro no.
        await pagina.click('.cd-tabla-caja');
        assert.equal(await pagina.isVisible('#modal-cd-audio'), true);
        await pagina.mouse.click(5, 5);
        assert.equal(await pagina.isVisible('#modal-cd-audio'), false);
        assert.deepEqual(errores, []);
    });

    test('CD sin servidor: el disco de respaldo con sus seis pistas y «SIN CONEXIÓN»; expulsar va una vez por HTTP', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ movil: true });
        await pagina.evaluate(() => abrirModalCdAudio());
        await esperarQue(async () => (await pagina.textContent('#cd-badge-estado')) === 'SIN CONEXIÓN', 'el respaldo');
        const filas = await pagina.evaluate(() => Array.from(document.querySelectorAll('#cd-tracks-tbody tr')).map((f) => f.cells[3].textContent));
        assert.deepEqual(filas, ['3:32', '3:18', '5:40', '2:32', '2:48', '2:25']);
        assert.equal(await pagina.textContent('#cd-disco-nombre'), 'Antología Master Tango en Pasta & Oro (Red Book CD-DA)');
        assert.equal(await pagina.evaluate(() => getComputedStyle(document.getElementById('cd-badge-estado')).color), 'rgb(245, 158, 11)');
        await pagina.evaluate(() => expulsarBandejaCd());
        await esperarQue(() => servidor.peticionesCd.some((p) => p.metodo === 'POST'), 'la expulsión por HTTP');
        await dormir(300);
        assert.deepEqual(servidor.peticionesCd.filter((p) => p.metodo === 'POST').map((p) => JSON.parse(p.cuerpo)), [{ accion: 'eject' }]);
        assert.deepEqual(errores.filter((e) => !/404/.test(e)), []);
    });
});

describe('teléfono y capturas', () => {
    test('en un teléfono play/pausa van por POST y la posición llega del sondeo', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina({ movil: true });
        assert.equal(await pagina.evaluate(() => typeof window.ipc), 'undefined');
        const caja = await pagina.locator('#btn-hero-play').boundingBox();
        assert.ok(caja && caja.x >= 0 && caja.x + caja.width <= 390, 'el botón de reproducir cabe en la pantalla');
        await pagina.tap('#btn-hero-play');
        await esperarQue(() => ordenesHttp('play').length === 1, 'POST play');
        assert.deepEqual(servidor.comandosHttp, [{ play: true }]);
        servidor.motor.pista_id = 12;
        servidor.motor.tiempo = 83.4;
        servidor.motor.duracion = 212;
        await esperarQue(async () => (await pagina.textContent('#lbl-tiempo-act')) === '01:23', 'posición 01:23');
        assert.equal(await pagina.textContent('#lbl-tiempo-tot'), '03:32');
        assert.equal(await pagina.textContent('#lbl-titulo'), 'Lago Gutiérrez');
        assert.equal(await pagina.evaluate(() => document.getElementById('btn-hero-play').classList.contains('reproduciendo')), true);
        await pagina.screenshot({ path: path.join(SALIDA, 'pagina_telefono.png') });
        await pagina.tap('#btn-hero-play');
        await esperarQue(() => ordenesHttp('pause').length === 1, 'POST pause');
        assert.equal(servidor.motor.reproduciendo, false);
        await dormir(1200);
        assert.equal(await pagina.evaluate(() => reproduciendo), false);
        assert.deepEqual(errores, []);
        await contexto.close();
    });

    test('una respuesta de telemetría pedida antes de una orden no la deshace', async () => {
        servidor.reiniciarRegistro();
        const { pagina, errores } = await abrirPagina({ movil: true });
        servidor.retrasoTelemetriaMs = 700;
        await dormir(800);
        const n = servidor.peticionesTelemetria;
        await esperarQue(() => servidor.peticionesTelemetria > n, 'un sondeo en vuelo');
        await pagina.tap('#btn-hero-play');                 // su respuesta dirá "en pausa"
        const vistos = await pagina.evaluate(async () => {
            const v = [];
            for (let i = 0; i < 40; i++) {
                v.push(reproduciendo);
                await new Promise((r) => setTimeout(r, 50));
            }
            return v;
        });
        assert.deepEqual([...new Set(vistos)], [true]);
        assert.deepEqual(ordenesHttp('play').length, 1);
        assert.deepEqual(errores, []);
    });

    // Play/pausa del plato A con el motor que aún no aplicó la orden: por el sondeo
    // (el teléfono) y por el pulso que empuja la ventana (el escritorio). Las
    // órdenes se retienen en el motor simulado hasta que la prueba las suelta.
    const CANALES_TELEMETRIA = [
        { canal: 'sondeo', abrir: { movil: true }, pulsar: (pagina) => pagina.tap('#btn-hero-play') },
        { canal: 'pulso', abrir: { ipc: true }, pulsar: (pagina) => pagina.click('#btn-hero-play') }
    ];

    const ordenesTransporte = (canal) => (canal === 'sondeo'
        ? servidor.comandosHttp.map((c) => servidor.accionDeCuerpoHttp(c))
        : servidor.mensajesIpc.map((m) => m.accion)).filter((a) => a === 'play' || a === 'pause' || a === 'stop');

    // El pulso de la ventana con el estado del motor simulado (en pausa, en 0 s).
    const pulsoDelMotor = (pagina) => pagina.evaluate((suena) => window.__pulsoTelemetriaNativa60Fps(
        0, 0, 0, 0, suena, false, new Array(31).fill(0), new Array(256).fill(0), 0, 0, 0, 1, 0, 0), servidor.motor.reproduciendo);

    // Espera a que la página aplique una respuesta de telemetría que trae el estado
    // del motor de ahora: un sondeo pedido desde ya y contestado, o un pulso.
    async function respuestaDelMotorAplicada(canal, pagina) {
        if (canal === 'pulso') return pulsoDelMotor(pagina);
        const n = servidor.peticionesTelemetria;
        await esperarQue(() => servidor.peticionesTelemetria > n, 'un sondeo pedido tras la orden');
        // La página no pide otro sondeo hasta terminar de aplicar el anterior.
        await esperarQue(async () => servidor.peticionesTelemetria > n + 1 || !(await pagina.evaluate(() => _sondeoEnCurso)),
            'el sondeo aplicado');
    }

    const estadoBoton = (pagina) => pagina.evaluate(() => ({
        reproduciendo, boton: document.getElementById('btn-hero-play').classList.contains('reproduciendo')
    }));

    for (const { canal, abrir, pulsar } of CANALES_TELEMETRIA) {
        test('una segunda pulsación rápida de play/pausa no se pierde por una respuesta que el motor aún no puso al día (' + canal + ')', async () => {
            servidor.reiniciarRegistro();
            const { pagina, errores } = await abrirPagina(abrir);
            servidor.retenerOrdenes = true;
            await pulsar(pagina);
            await esperarQue(() => ordenesTransporte(canal).length === 1, 'la orden llega al motor');
            // Pedida o hecha después de la orden, la respuesta aún dice «en pausa».
            await respuestaDelMotorAplicada(canal, pagina);
            const trasLaRespuesta = await estadoBoton(pagina);
            await pulsar(pagina);
            await esperarQue(() => ordenesTransporte(canal).length === 2, 'la segunda orden llega al motor');
            assert.deepEqual(ordenesTransporte(canal), ['play', 'pause']);
            assert.deepEqual(trasLaRespuesta, { reproduciendo: true, boton: true });
            // El motor aplica las dos: queda en pausa y la página también.
            servidor.soltarOrdenes();
            assert.equal(servidor.motor.reproduciendo, false);
            await respuestaDelMotorAplicada(canal, pagina);
            assert.deepEqual(await estadoBoton(pagina), { reproduciendo: false, boton: false });
            assert.deepEqual(errores, []);
        });

        test('una orden de play que el motor no obedece deja mandar a la telemetría pasado un momento (' + canal + ')', async () => {
            servidor.reiniciarRegistro();
            servidor.ordenesDesoidas = new Set(['play']);
            const { pagina, errores } = await abrirPagina(abrir);
            if (canal === 'pulso') {
                // La ventana empuja su pulso de reposo una y otra vez.
                await pagina.evaluate(() => {
                    window.__latidoPrueba = setInterval(() => window.__pulsoTelemetriaNativa60Fps(
                        0, 0, 0, 0, false, false, new Array(31).fill(0), new Array(256).fill(0), 0, 0, 0, 1, 0, 0), 100);
                });
            }
            await pulsar(pagina);
            await esperarQue(() => ordenesTransporte(canal).length === 1, 'la orden llega al motor');
            await esperarQue(async () => !(await pagina.evaluate(() => reproduciendo)), 'la página vuelve a «en pausa»', 5000);
            assert.deepEqual(await estadoBoton(pagina), { reproduciendo: false, boton: false });
            // La siguiente pulsación vuelve a pedir «play».
            await pulsar(pagina);
            await esperarQue(() => ordenesTransporte(canal).length === 2, 'la segunda orden llega al motor');
            assert.deepEqual(ordenesTransporte(canal), ['play', 'play']);
            await pagina.evaluate(() => clearInterval(window.__latidoPrueba));
            assert.deepEqual(errores, []);
        });
    }

    test('capturas del escritorio', async () => {
        servidor.reiniciarRegistro();
        const { contexto, pagina, errores } = await abrirPagina({ ipc: true });
        await pagina.click('#tbody-pistas tr:nth-child(2)');
        // La pista elegida pone el reloj del motor simulado a cero cuando llega:
        // la posición se fija después, o una máquina cargada la pisaría.
        await esperarQue(() => servidor.mensajesIpc.some((m) => m.accion === 'track'), 'el motor recibe la pista');
        servidor.motor.tiempo = 64.2;
        await esperarQue(async () => (await pagina.textContent('#lbl-tiempo-act')) === '01:04', 'posición 01:04');
        await pagina.screenshot({ path: path.join(SALIDA, 'pagina_escritorio.png') });
        await pagina.click('#btn-toggle-sidebar');
        await pagina.selectOption('#select-estilo-tonal', 'azul-traful');
        await dormir(400);
        await pagina.screenshot({ path: path.join(SALIDA, 'pagina_escritorio_expandida.png') });
        await pagina.keyboard.press('m');
        await pagina.screenshot({ path: path.join(SALIDA, 'pagina_miniatura.png') });
        assert.equal(await pagina.isVisible('#mini-widget'), true);
        assert.equal(await pagina.isVisible('#workspace-principal'), false);
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#workspace-principal'), true);
        assert.deepEqual((await mensajesIpc(pagina)).filter((m) => m.accion === 'conmutar_miniatura').map((m) => m.activo),
            [true, false]);
        for (const f of ['pagina_escritorio.png', 'pagina_escritorio_expandida.png', 'pagina_miniatura.png', 'pagina_telefono.png']) {
            assert.ok(fs.statSync(path.join(SALIDA, f)).size > 5000, f);
        }
        assert.deepEqual(errores, []);
        await contexto.close();
    });
});
