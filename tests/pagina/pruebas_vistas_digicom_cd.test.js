// La vista DIGICOM y el diálogo del lector de CD en Chromium contra el programa
// de verdad: la biblioteca de FLAC de programa_real.js más un recopilatorio (un
// disco de varios intérpretes, así el orden de los discos y el de la lista del
// reproductor no coinciden). Chromium no es la ventana del programa: no tiene el
// canal IPC, como un teléfono; con la pantalla X de prueba (RIDAZER_PRUEBA_DISPLAY)
// un segundo programa abre su ventana y un relevo lleva a su canal IPC lo que la
// página de Chromium manda. Deja las capturas de las dos vistas en el
// escritorio y en el teléfono.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma, prepararProgramaConVentana } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;

const RECOPILATORIO = [
    { artista: 'Zulma Ríos', album: 'Éxitos Varios', archivo: 'r1.flac', titulo: 'Primera del Disco', numero: 1 },
    { artista: 'Abel Nuñez', album: 'Éxitos Varios', archivo: 'r2.flac', titulo: 'Segunda del Disco', numero: 2 },
    { artista: 'Marta Sol', album: 'Éxitos Varios', archivo: 'r3.flac', titulo: 'Tercera del Disco', numero: 3 }
].map((p) => ({ ...p, artista_album: 'Varios Intérpretes', segundos: 30 }));

const prueba = prepararPruebaPrograma({ preparar: (programa, ffmpeg) => programa.crearBiblioteca(ffmpeg, RECOPILATORIO) });
const { falta: FALTA, capturas: CAPTURAS } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// La página del programa; nada sale del bucle local. Anota las alertas y las
// peticiones a "/api/comando" y "/api/cd".
async function abrirPagina({ movil = false } = {}) {
    const alertas = [];
    const peticiones = [];
    const abierta = await prueba.abrirPagina({ movil, esperar: 'temas', antes: (contexto, pagina) => {
        pagina.on('dialog', (d) => { alertas.push(d.message()); d.dismiss().catch(() => {}); });
        pagina.on('request', (r) => {
            const u = new URL(r.url());
            if (u.pathname === '/api/comando' || u.pathname === '/api/cd') {
                peticiones.push({ ruta: u.pathname, metodo: r.method(), cuerpo: r.postData() || '' });
            }
        });
    } });
    return { ...abierta, alertas, peticiones };
}

describe('DIGICOM y lector de CD servidos por el programa', { skip: FALTA || false }, () => {
    test('el selector lista la biblioteca, el editor de una fila llena el formulario y sin la ventana nada se envía', async () => {
        const { pagina, errores, alertas, peticiones } = await abrirPagina();
        const pistas = await pagina.evaluate(() => bibliotecaPistas.map((p) => [p.artista, p.titulo]));
        assert.equal(pistas.length, 10);
        await pagina.evaluate(() => conmutarVista('digicom'));
        const opciones = await pagina.$$eval('#digicom-selector-track option', (os) => os.map((o) => [o.value, o.textContent]));
        assert.deepEqual(opciones, [['-1', '-- Seleccionar Pista de la Biblioteca --']]
            .concat(pistas.map(([a, t], i) => [String(i), '#' + (i + 1) + ' - ' + a + ' - ' + t])));

        // El ✎ de la fila de un tema del recopilatorio.
        await pagina.evaluate(() => conmutarVista('biblioteca'));
        await pagina.locator('#tbody-pistas tr', { hasText: 'Segunda del Disco' })
            .locator('button[title="Editor de etiquetas y muestras"]').click();
        const i = pistas.findIndex(([, t]) => t === 'Segunda del Disco');
        assert.equal(await pagina.isVisible('#view-digicom'), true);
        // Número de pista y año: los de la pista si los trae, si no la posición + 1 y 2026.
        const numero = await pagina.evaluate((k) => String(bibliotecaPistas[k].numero_pista || k + 1), i);
        assert.deepEqual(await pagina.evaluate(() => ['titulo', 'artista', 'album', 'track', 'year']
            .map((c) => document.getElementById('digicom-inp-' + c).value)),
        ['Segunda del Disco', 'Abel Nuñez', 'Éxitos Varios', numero, '2026']);
        assert.equal(await pagina.inputValue('#digicom-selector-track'), String(i));
        assert.equal(await pagina.textContent('#digicom-badge-file'), '#' + (i + 1) + ' • Segunda del Disco');

        // Un título vacío alerta; sin la ventana, guardar y las herramientas no envían nada.
        await pagina.fill('#digicom-inp-titulo', ' ');
        await pagina.click('.digicom-btn-guardar');
        assert.deepEqual(alertas, ['Por favor completa al menos el título y el artista.']);
        await pagina.fill('#digicom-inp-titulo', 'Segunda Corregida');
        await pagina.click('.digicom-btn-guardar');
        assert.equal(await pagina.textContent('#digicom-log-txt'), '⚠️ DISPONIBLE SOLO EN LA VENTANA DE ESCRITORIO');
        await pagina.click('.digicom-herramienta >> nth=3');
        await dormir(500);
        assert.deepEqual(peticiones.filter((p) => p.ruta === '/api/comando'), []);
        assert.equal(await pagina.evaluate((k) => bibliotecaPistas[k].titulo, i), 'Segunda del Disco');
        const r = await fetch(prueba.programa.url + 'api/albumes');
        assert.ok(JSON.stringify(await r.json()).includes('Segunda del Disco'));
        assert.deepEqual(errores, []);
    });

    test('la onda se dibuja con la telemetría de lo que suena; capturas de la vista', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.locator('#tbody-pistas tr', { hasText: 'Primera del Disco' }).click();
        const id = await pagina.evaluate(() => idDePista(bibliotecaPistas.find((p) => p.titulo === 'Primera del Disco')));
        await esperarQue(async () => {
            const t = await prueba.programa.telemetria();
            return t.pista_id === id && t.reproduciendo === true;
        }, 'el programa toca la pista');
        await pagina.evaluate(() => conmutarVista('digicom'));
        await pagina.click('.digicom-btn-activa');
        assert.equal(await pagina.inputValue('#digicom-inp-titulo'), 'Primera del Disco');
        // La onda llega por el sondeo de telemetría y se dibuja: las curvas salen de la línea central.
        const dibujada = await esperarQue(() => pagina.evaluate(() => {
            if (!(window.lenOndaReal > 0)) return null;
            let pico = 0;
            for (let k = 0; k < window.lenOndaReal; k++) pico = Math.max(pico, Math.abs(window.bufferOndaReal[k]));
            const c = document.getElementById('canvas-digicom-wave');
            const g = c.getContext('2d');
            const datos = g.getImageData(0, 0, c.width, c.height).data;
            let curva = 0, fueraDelCentro = 0;
            for (let y = 0; y < c.height; y++) {
                for (let x = 0; x < c.width; x += 2) {
                    const o = (y * c.width + x) * 4;
                    // Las curvas (roja la izquierda, verde encima la derecha: canales iguales las superponen).
                    if ((datos[o] > 150 && datos[o + 1] < 90) || (datos[o + 1] > 150 && datos[o] < 120)) {
                        curva++;
                        if (Math.abs(y - c.height / 2) > 3) fueraDelCentro++;
                    }
                }
            }
            return pico > 0.01 && fueraDelCentro > 20 ? { pico, curva, fueraDelCentro, ancho: c.width, alto: c.height } : null;
        }), 'la onda de la salida dibujada');
        assert.ok(dibujada.ancho > 300 && dibujada.alto >= 170 && dibujada.alto <= 180, JSON.stringify(dibujada));
        await pagina.screenshot({ path: path.join(CAPTURAS, 'digicom_escritorio.png') });

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => conmutarVista('digicom'));
        await movil.pagina.click('.digicom-btn-activa');
        await dormir(400);
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'digicom_telefono.png') });
        const ancho = await movil.pagina.evaluate(() => document.getElementById('view-digicom').scrollWidth);
        assert.ok(ancho <= 390, 'la vista cabe a lo ancho del teléfono: ' + ancho);
        assert.deepEqual(errores, []);
        assert.deepEqual(movil.errores, []);
    });

    test('el diálogo del CD muestra lo que contesta "/api/cd" y expulsar manda una sola petición', async () => {
        const { pagina, errores, peticiones } = await abrirPagina();
        const estado = await (await fetch(prueba.programa.url + 'api/cd')).json();
        await pagina.click('#side-tool-eject');
        await esperarQue(async () => (await pagina.textContent('#cd-badge-estado')) === 'DISCO RECONOCIDO', 'el disco reconocido');
        const vista = await pagina.evaluate(() => ({
            sub: document.getElementById('cd-modal-subtitulo').textContent,
            nombre: document.getElementById('cd-disco-nombre').textContent,
            artista: document.getElementById('cd-disco-artista').textContent,
            mensaje: document.getElementById('cd-disco-mensaje').textContent,
            filas: Array.from(document.querySelectorAll('#cd-tracks-tbody tr')).map((f) => Array.from(f.cells).map((c) => c.textContent))
        }));
        assert.equal(vista.sub, 'Unidad Óptica [' + estado.unidad_activa + ':] • Red Book IEC 60908 Bit-Perfect 44.1 kHz / 16-bit');
        assert.equal(vista.nombre, estado.toc.disco_titulo);
        assert.equal(vista.artista, estado.toc.disco_artista);
        assert.equal(vista.mensaje, estado.mensaje);
        assert.equal(vista.filas.length, estado.toc.pistas.length);
        const p3 = estado.toc.pistas[2];
        assert.equal(p3.duracion_segundos, 340.2);
        assert.deepEqual(vista.filas[2], ['03', p3.titulo, p3.artista, '5:40', '▶ TOCAR']);
        await dormir(400);   // que termine la entrada del diálogo
        await pagina.screenshot({ path: path.join(CAPTURAS, 'cd_escritorio.png') });

        const antes = peticiones.length;
        await pagina.click('text=Expulsar Bandeja (⏏)');
        assert.equal(await pagina.textContent('#cd-badge-estado'), 'EXPULSANDO BANDEJA...');
        await esperarQue(() => peticiones.length > antes, 'la petición de expulsión');
        await dormir(500);
        assert.deepEqual(peticiones.slice(antes).map((p) => [p.ruta, p.metodo, p.cuerpo]), [['/api/cd', 'POST', '{"accion":"eject"}']]);

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => abrirModalCdAudio());
        await esperarQue(async () => (await movil.pagina.textContent('#cd-badge-estado')) === 'DISCO RECONOCIDO', 'el disco en el teléfono');
        await dormir(400);
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'cd_telefono.png') });
        const caja = await movil.pagina.locator('.cd-dialogo').boundingBox();
        assert.ok(caja.x >= 0 && caja.x + caja.width <= 390, 'el diálogo cabe en el teléfono');
        assert.deepEqual(errores, []);
        assert.deepEqual(movil.errores, []);
    });
});

// La ventana del programa en la pantalla X de prueba da el canal IPC: lo que la
// página de Chromium manda a su window.ipc llega al programa por el relevo.
const PANTALLA = process.env.RIDAZER_PRUEBA_DISPLAY || '';
describe('DIGICOM con el canal IPC de la ventana', { skip: FALTA || (!PANTALLA && 'sin RIDAZER_PRUEBA_DISPLAY') || false }, () => {
    const ventana = prepararProgramaConVentana(prueba, PANTALLA, { extras: RECOPILATORIO });
    const abrirConIpc = () => ventana.abrirPagina({ esperar: 'temas' });

    test('guardar un tema del recopilatorio corrige esa pista en el programa', async () => {
        const { pagina, errores } = await abrirConIpc();
        await pagina.locator('#tbody-pistas tr', { hasText: 'Segunda del Disco' })
            .locator('button[title="Editor de etiquetas y muestras"]').click();
        const { i, id } = await pagina.evaluate(() => ({ i: pistaDigicomIdx, id: idDePista(bibliotecaPistas[pistaDigicomIdx]) }));
        await pagina.fill('#digicom-inp-titulo', '  Segunda Corregida ');
        await pagina.click('.digicom-btn-guardar');
        const guardadas = (await pagina.evaluate(() => window.__mensajesIpc)).filter((m) => m.accion === 'guardar_digicom_tags');
        assert.deepEqual(guardadas, [{ accion: 'guardar_digicom_tags', indice: i, titulo: 'Segunda Corregida', artista: 'Abel Nuñez', album: 'Éxitos Varios', id }]);
        await ventana.programa.esperarSalida(() => /🎚️ \[DIGICOM\] Metadatos corregidos en pista #\d+: Abel Nuñez - Segunda Corregida/.test(ventana.programa.salida),
            'la corrección en la consola', PLAZO_MS);
        const pistas = (await (await fetch(ventana.programa.url + 'api/albumes')).json()).albumes.flatMap((a) => a.pistas);
        assert.deepEqual(pistas.filter((p) => p.id === id).map((p) => p.titulo), ['Segunda Corregida']);
        assert.equal(pistas.filter((p) => p.titulo === 'Segunda del Disco').length, 0);
        assert.equal(pistas.filter((p) => p.titulo === 'Segunda Corregida').length, 1);
        assert.deepEqual(errores, []);
    });

    test('invertir la fase de la pista que suena (canales iguales) vuelve negativa la correlación', async () => {
        const { pagina, errores } = await abrirConIpc();
        await pagina.locator('#tbody-pistas tr', { hasText: 'Viento del Sur' }).click();
        await esperarQue(async () => {
            const t = await ventana.programa.telemetria();
            return t.reproduciendo === true && t.duracion > 0 && t.correlacion_fase > 0.5;
        }, 'la pista suena con los canales en fase');
        await pagina.evaluate(() => conmutarVista('digicom'));
        await pagina.click(`.digicom-herramienta[onclick*="'invertir_fase'"]`);
        const t = await esperarQue(async () => {
            const v = await ventana.programa.telemetria();
            return v.correlacion_fase < 0 ? v : null;
        }, 'la correlación negativa');
        assert.ok(t.correlacion_fase < -0.5, String(t.correlacion_fase));
        assert.deepEqual(errores, []);
    });
});

