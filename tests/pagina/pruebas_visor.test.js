// El visor audiófilo en Chromium contra el programa de verdad, con pistas hechas
// con ffmpeg: un tono estéreo (canales distintos), uno con los dos canales
// iguales, uno con el derecho invertido y un set de dos pistas de 20 s. Cada
// estilo dibuja y deja su captura; los cuadros en reposo se comprueban en los
// píxeles del lienzo; la balística de las agujas y las lecturas de otras vistas
// (barras de nivel del transporte, medidores del dock, platos y automix del
// lounge) se comprueban en la página. El coste de cada estilo por cuadro lo mide
// bench/bench_visor_estilos.js.
//
//   RIDAZER_BINARIO            el ejecutable compilado
//   RIDAZER_FFMPEG             la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS    carpeta de las capturas
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma, crearConFfmpeg } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;

const ESTILOS = ['vu_vintage_amber', 'vu_azul_vatios', 'vu_cinta_marfil', 'vu_coaxial', 'vu_champan',
    'crt_p31', 'goniometer', 'lissajous_amber', 'dual_split', 'matrix_led_dual',
    'bars', 'rta_doble_balistica', 'tunnel', 'sphere', 'waterfall'];
const ESTILOS_3D = ['tunnel', 'sphere', 'waterfall'];
const INSIGNIA_CRT = 'OSCILOSCOPIO: CRT RUBÍ NOBLE (CARMESÍ)';   // la de la paleta por omisión

// Las pistas del visor (48 kHz): izquierda | derecha como expresiones de aevalsrc. Las dos
// del set del lounge duran 20 s.
const PISTAS_VISOR = [
    { titulo: 'Tono Estéreo', canales: '0.7*sin(2*PI*220*t)+0.2*sin(2*PI*3000*t)|0.5*sin(2*PI*330*t)+0.2*sin(2*PI*5000*t)' },
    { titulo: 'Canales Iguales', canales: '0.8*sin(2*PI*440*t)|0.8*sin(2*PI*440*t)' },
    { titulo: 'Derecho Invertido', canales: '0.8*sin(2*PI*440*t)|-0.8*sin(2*PI*440*t)' },
    { titulo: 'Set Uno', canales: '0.6*sin(2*PI*523*t)|0.6*sin(2*PI*523*t)', segundos: 20 },
    { titulo: 'Set Dos', canales: '0.6*sin(2*PI*659*t)|0.6*sin(2*PI*659*t)', segundos: 20 }
];

function crearPistasVisor(carpeta, ffmpeg) {
    const dir = path.join(carpeta, 'Banco del Visor', 'Tonos');
    PISTAS_VISOR.forEach((p, i) => {
        crearConFfmpeg(ffmpeg, ['-f', 'lavfi', '-i', 'aevalsrc=' + p.canales + ':s=48000:d=' + (p.segundos || 30), '-c:a', 'flac',
            '-metadata', 'title=' + p.titulo, '-metadata', 'artist=Banco del Visor', '-metadata', 'album=Tonos',
            '-metadata', 'track=' + (i + 1)], path.join(dir, (i + 1) + '.flac'));
    });
}

const prueba = prepararPruebaPrograma({ preparar: (programa, ffmpeg) => crearPistasVisor(programa.musica, ffmpeg) });
const { capturas: CAPTURAS, falta: FALTA } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);
const telemetria = () => prueba.programa.telemetria();

// Abre la página en el visor. `sinSondeo`: la página no recibe "/api/telemetria"
// (sólo los pulsos que la prueba le dé); `antes`: un guion que corre antes que la página.
async function abrirVisor({ movil = false, sinSondeo = false, antes = null } = {}) {
    const r = await prueba.abrirPagina({
        movil, esperar: null,
        antes: async (contexto) => {
            if (sinSondeo) await contexto.route((u) => u.href.startsWith(prueba.programa.url + 'api/telemetria'), (ruta) => ruta.abort());
            if (antes) await contexto.addInitScript(antes);
        }
    });
    await r.pagina.waitForFunction((n) => Array.isArray(bibliotecaPistas) && bibliotecaPistas.length >= n, PISTAS_VISOR.length,
        { timeout: PLAZO_MS });
    await r.pagina.evaluate(() => conmutarVista('espectral'));
    return r;
}

// Toca la pista del visor con ese título desde la página y espera a oírla en la telemetría.
async function tocar(pagina, titulo) {
    const id = await pagina.evaluate((t) => {
        const i = bibliotecaPistas.findIndex((x) => x.titulo === t);
        seleccionarPista(i);
        const p = bibliotecaPistas[i];
        return p.db_id !== undefined ? p.db_id : p.id;
    }, titulo);
    await esperarQue(async () => {
        const t = await telemetria();
        return t.reproduciendo && t.pista_id === id && t.pico_l > 0.3;
    }, titulo + ' suena');
}

async function pausar(pagina) {
    await prueba.programa.comando({ pause: true });
    await esperarQue(async () => !(await telemetria()).reproduciendo, 'la pausa');
    await esperarQue(() => pagina.evaluate(() => !reproduciendo), 'la página sabe que no suena');
}

const modo = (pagina, estilo) => pagina.evaluate((e) => cambiarModoVisual(e), estilo);

// Los píxeles del lienzo: { w, h, datos } (RGBA, pasados en base64).
async function pixeles(pagina) {
    const r = await pagina.evaluate(() => {
        const c = document.getElementById('canvas-waveform');
        const u8 = new Uint8Array(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.buffer);
        let s = '';
        for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
        return { w: c.width, h: c.height, b64: btoa(s) };
    });
    return { w: r.w, h: r.h, datos: Buffer.from(r.b64, 'base64') };
}

// Los píxeles que cumplen `pred(r, g, b)`, como [x, y].
function donde(img, pred) {
    const lista = [];
    for (let i = 0; i < img.datos.length; i += 4) {
        if (pred(img.datos[i], img.datos[i + 1], img.datos[i + 2])) lista.push([(i / 4) % img.w, Math.floor(i / 4 / img.w)]);
    }
    return lista;
}
const distintoDelFondo = (r, g, b) => Math.abs(r - 6) + Math.abs(g - 8) + Math.abs(b - 13) > 12;

describe('el visor servido por el programa', { skip: FALTA || false }, () => {
    test('los quince estilos dibujan con su insignia, la pista 3D sólo en los tres espaciales, y las capturas', async () => {
        const { pagina, errores } = await abrirVisor();
        await tocar(pagina, 'Tono Estéreo');
        for (const estilo of ESTILOS) {
            await pagina.selectOption('#select-preset-visual', estilo);
            // Hasta que el lienzo, a la medida de su caja, muestre el estilo nuevo dibujado
            // (los píxeles distintos del fondo se cuentan en la página: traerlos es lento).
            await esperarQue(() => pagina.evaluate((e) => {
                const c = document.getElementById('canvas-waveform');
                if (cuadroVisual.modo !== e || c.width !== document.getElementById('waveform-canvas-box').clientWidth) return false;
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                let n = 0;
                for (let i = 0; i < d.length && n <= 2000; i += 4) {
                    if (Math.abs(d[i] - 6) + Math.abs(d[i + 1] - 8) + Math.abs(d[i + 2] - 13) > 12) n++;
                }
                return n > 2000;
            }, estilo), estilo + ' dibujado');
            const estado = await pagina.evaluate(() => ({
                modo: modoVisualActual, guardado: localStorage.getItem('ridazer_viz_mode'),
                insignia: document.getElementById('badge-viz-mode').textContent,
                fs: document.getElementById('select-fs-preset-visual').value,
                pista3d: getComputedStyle(document.getElementById('viz-hint-3d')).display !== 'none'
            }));
            assert.equal(estado.modo, estilo);
            assert.equal(estado.guardado, estilo);
            assert.equal(estado.fs, estilo, 'los dos selectores van juntos');
            assert.ok(estado.insignia.length > 8 && estado.insignia !== 'MODO: VISUALIZADOR', estilo + ': ' + estado.insignia);
            assert.equal(estado.pista3d, ESTILOS_3D.includes(estilo), estilo + ': pista 3D');
            const img = await pixeles(pagina);
            assert.equal(img.w, await pagina.evaluate(() => document.getElementById('waveform-canvas-box').clientWidth));
            assert.ok(donde(img, distintoDelFondo).length > 2000, estilo + ' dibuja algo');
            await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_' + estilo + '.png') });
        }
        assert.equal(await pagina.evaluate(() => document.getElementById('badge-viz-mode').textContent), 'MODO: CASCADA ESPECTRAL 3D');
        assert.deepEqual(errores, []);

        // El estilo elegido vuelve tras recargar; "wave" y un valor desconocido dibujan el CRT.
        await pagina.selectOption('#select-preset-visual', 'sphere');
        await pagina.reload();
        await pagina.waitForFunction(() => typeof modoVisualActual === 'string' && vistaActual !== undefined);
        assert.equal(await pagina.evaluate(() => modoVisualActual), 'sphere');
        assert.equal(await pagina.inputValue('#select-preset-visual'), 'sphere');
        for (const guardado of ['wave', 'otro_estilo_de_antes']) {
            await pagina.evaluate((v) => localStorage.setItem('ridazer_viz_mode', v), guardado);
            await pagina.reload();
            await pagina.waitForFunction(() => typeof modoVisualActual === 'string');
            await pagina.evaluate(() => conmutarVista('espectral'));
            const r = await pagina.evaluate(() => ({
                modo: modoVisualActual, dibujo: cuadroVisual.modo, sel: document.getElementById('select-preset-visual').value,
                insignia: document.getElementById('badge-viz-mode').textContent,
                pista3d: getComputedStyle(document.getElementById('viz-hint-3d')).display !== 'none'
            }));
            assert.deepEqual(r, { modo: guardado, dibujo: 'crt_p31', sel: 'crt_p31', insignia: INSIGNIA_CRT, pista3d: false }, guardado);
        }

        // Pantalla completa: la cabecera con su selector y el botón de salida; el lienzo ocupa la ventana.
        await pagina.dblclick('#canvas-waveform');
        await esperarQue(() => pagina.evaluate(() => document.getElementById('canvas-waveform').height > 800), 'lienzo a pantalla completa');
        assert.ok(await pagina.isVisible('#btn-exit-fullscreen'));
        assert.ok(await pagina.isVisible('#select-fs-preset-visual'));
        await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_pantalla_completa.png') });
        await pagina.click('#btn-exit-fullscreen');
        assert.ok(!(await pagina.isVisible('#btn-exit-fullscreen')));
        assert.deepEqual(errores, []);
    });

    test('un teléfono, sólo con el sondeo, ve las barras de "espectro" pasadas a tercios de octava', async () => {
        const { pagina, errores } = await abrirVisor({ movil: true });
        await modo(pagina, 'bars');
        await tocar(pagina, 'Canales Iguales');
        // 440 Hz cae en el tercio de 400 Hz (13) o el de 500 Hz (14); las 31 primeras de Bark lo ponían en 63 Hz.
        await esperarQue(() => pagina.evaluate(() => {
            const b = Array.from(window.bufferEspectroReal);
            const mayor = b.indexOf(Math.max(...b));
            return b[mayor] > 0.5 && (mayor === 13 || mayor === 14);
        }), 'el tercio de 440 Hz el más alto');
        await esperarQue(() => pagina.evaluate(() => Math.max(...barrasRta.altura) > 0.4), 'las barras suben');
        assert.equal(await pagina.evaluate(() => window.__ultimoPulsoNativo), 0, 'sin pulsos: todo vino del sondeo');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_telefono.png') });
        assert.deepEqual(errores, []);
    });

    test('la leyenda del goniómetro: +1.00 con canales iguales y -1.00 con el derecho invertido', async () => {
        // Cada texto que el lienzo escribe queda anotado.
        const anotarTextos = () => {
            window.__textosLienzo = [];
            const original = CanvasRenderingContext2D.prototype.fillText;
            CanvasRenderingContext2D.prototype.fillText = function (texto, ...resto) {
                if (String(texto).startsWith('PHASE CORRELATION')) {
                    window.__textosLienzo.push(String(texto));
                    if (window.__textosLienzo.length > 50) window.__textosLienzo.shift();
                }
                return original.call(this, texto, ...resto);
            };
        };
        const { pagina, errores } = await abrirVisor({ antes: anotarTextos });
        await modo(pagina, 'goniometer');
        const leyenda = () => pagina.evaluate(() => window.__textosLienzo[window.__textosLienzo.length - 1] || '');
        for (const [titulo, valor] of [['Canales Iguales', '1.00'], ['Derecho Invertido', '-1.00']]) {
            await tocar(pagina, titulo);
            await esperarQue(async () => (await leyenda()) === 'PHASE CORRELATION: ' + valor + ' [-1.0 = ANTIFASE, +1.0 = MONO]',
                'la leyenda ' + valor + ' con ' + titulo);
            await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_goniometro_' + (valor === '1.00' ? 'iguales' : 'invertido') + '.png') });
        }
        // En silencio, el punto centrado y +1.00.
        await pausar(pagina);
        await esperarQue(async () => (await leyenda()).startsWith('PHASE CORRELATION: 1.00'), 'la leyenda en silencio');
        assert.deepEqual(errores, []);
    });

    test('en reposo: trazos planos, punto centrado, agujas quietas, barras a cero y la matriz en blanco si no cabe', async () => {
        const { pagina, errores } = await abrirVisor();
        await tocar(pagina, 'Tono Estéreo');
        await modo(pagina, 'bars');
        await dormir(600);
        await pausar(pagina);
        await dormir(1500);
        const cerca = (lista, y, margen) => lista.every(([, py]) => Math.abs(py - y) <= margen);
        // Los haces (el rojo del fósforo por omisión), fuera del eje vertical con sus marcas, sólo
        // en la línea central de cada traza (las marcas del eje horizontal llegan a ±6 píxeles).
        const haz = (img) => donde(img, (r) => r > 150).filter(([x]) => Math.abs(x - img.w / 2) > 8);
        await modo(pagina, 'crt_p31');
        await dormir(300);
        let img = await pixeles(pagina);
        let trazo = haz(img);
        assert.ok(trazo.length > img.w * 0.5, 'el haz se ve');
        assert.ok(cerca(trazo, img.h / 2, 7), 'CRT plano');
        await modo(pagina, 'dual_split');
        await dormir(300);
        img = await pixeles(pagina);
        trazo = haz(img);
        const arriba = trazo.filter(([, y]) => y < img.h / 2), abajo = trazo.filter(([, y]) => y >= img.h / 2);
        assert.ok(arriba.length > img.w * 0.5 && abajo.length > img.w * 0.5, 'las dos trazas se ven');
        assert.ok(cerca(arriba.filter(([, y]) => y > 30), img.h / 4, 7) &&
            cerca(abajo.filter(([, y]) => y > img.h / 2 + 30), 3 * img.h / 4, 7), 'dos trazas planas');
        // Goniómetro y Lissajous: un punto en el centro.
        await modo(pagina, 'goniometer');
        await dormir(300);
        img = await pixeles(pagina);
        const punto = donde(img, (r, g, b) => r > 100 && g > 220 && b > 170 && r < 160);
        const cx = img.w / 2, cy = img.h / 2 - 0.04 * img.h;
        assert.ok(punto.length > 3 && punto.every(([x, y]) => Math.hypot(x - cx, y - cy) <= 4), 'goniómetro: punto centrado');
        await modo(pagina, 'lissajous_amber');
        await dormir(300);
        img = await pixeles(pagina);
        const ambar = donde(img, (r, g, b) => r > 200 && g > 120 && b < 90);
        assert.ok(ambar.length > 3 && ambar.every(([x, y]) => Math.hypot(x - img.w / 2, y - img.h / 2) <= 5), 'Lissajous: punto centrado');
        // Agujas quietas y barras a cero, en el estado y en el lienzo.
        await modo(pagina, 'vu_vintage_amber');
        await dormir(300);
        assert.deepEqual(await pagina.evaluate(() => Array.from(agujasVu)), [0, 0, 0, 0]);
        await modo(pagina, 'bars');
        await dormir(300);
        assert.equal(await pagina.evaluate(() => Math.max(...barrasRta.altura)), 0);
        // Los casquetes caen con aceleración (0,375/s²): unos segundos después tampoco queda ninguno.
        await esperarQue(() => pagina.evaluate(() => Math.max(...barrasRta.pico) === 0), 'los casquetes abajo', 8000);
        img = await pixeles(pagina);
        const barras = donde(img, (r, g, b) => Math.max(r, g, b) > 110)
            .filter(([x, y]) => x > 36 && x < img.w - 36 && y > 0.15 * img.h && y < 0.755 * img.h);
        assert.deepEqual(barras, [], 'ninguna barra sobre la base');
        // Un lienzo donde no caben 4 × 8 LED: la matriz no dibuja nada.
        await modo(pagina, 'matrix_led_dual');
        await pagina.evaluate(() => {
            const caja = document.getElementById('waveform-canvas-box');
            caja.style.flex = '0 0 auto';
            caja.style.width = '30px';
            caja.style.height = '300px';
        });
        await esperarQue(() => pagina.evaluate(() => document.getElementById('canvas-waveform').width === 30), 'el lienzo chico');
        await dormir(200);
        img = await pixeles(pagina);
        assert.deepEqual(donde(img, distintoDelFondo), [], 'la matriz en blanco');
        assert.deepEqual(errores, []);
    });

    test('agujas en la página ante un escalón: suben, se pasan, se asientan y no pasan de 1,20', async () => {
        // Sin sondeo: sólo los pulsos que da la prueba, 60 por segundo.
        const { pagina, errores } = await abrirVisor({ sinSondeo: true });
        await modo(pagina, 'vu_cinta_marfil');
        for (const pico of [0.5, 1.0]) {
            const r = await pagina.evaluate((p) => new Promise((resolver) => {
                const onda = new Float32Array(512);
                const bandas = new Float32Array(31).fill(0.3);
                const pulso = (v) => window.__pulsoTelemetriaNativa60Fps(v, v, 5, 30, true, false, bandas, onda,
                    0.3, 0.3, 0.3, 1, 1, 0);
                const muestras = [];
                let fase = 0;
                const reloj = setInterval(() => pulso(fase === 0 ? 0 : p), 1000 / 60);
                const anotar = () => {
                    muestras.push(agujasVu[0]);
                    if (muestras.length === 30) fase = 1;
                    if (muestras.length < 30 + 90) requestAnimationFrame(anotar);
                    else { clearInterval(reloj); pulso(0); resolver(muestras.slice(30)); }
                };
                requestAnimationFrame(anotar);
            }), pico);
            const objetivo = Math.min(1.15, 1.08 * Math.sqrt(pico));
            const maximo = Math.max(...r);
            assert.ok(r[8] > 0.6 * objetivo, pico + ': sube (' + r.slice(0, 10).map((x) => x.toFixed(2)) + ')');
            assert.ok(maximo > objetivo * 1.01, pico + ': se pasa del objetivo ' + objetivo + ' (' + maximo + ')');
            assert.ok(maximo <= 1.2, pico + ': no pasa de 1,20');
            assert.ok(Math.abs(r[r.length - 1] - objetivo) < 0.01, pico + ': se asienta en ' + objetivo + ' (' + r[r.length - 1] + ')');
            // Sin sonido vuelven a reposo.
            await esperarQue(() => pagina.evaluate(() => agujasVu[0] < 0.001), 'la aguja vuelve');
        }
        assert.deepEqual(errores, []);
    });

    test('barras de nivel del transporte: siguen la música y caen a 0 en pausa', async () => {
        const { pagina, errores } = await abrirVisor();
        await pagina.evaluate(() => conmutarVista('biblioteca'));
        await tocar(pagina, 'Canales Iguales');
        // Pico 0,8: (20·log10(0,8) + 42) / 42 ≈ 95 %.
        const anchos = () => pagina.evaluate(() => ['vu-bar-l', 'vu-bar-r'].map((id) => parseFloat(document.getElementById(id).style.width)));
        await esperarQue(async () => (await anchos()).every((w) => w > 85 && w <= 100), 'las barras cerca del 95 %');
        await pausar(pagina);
        await esperarQue(async () => (await anchos()).every((w) => w === 0), 'las barras a 0');
        assert.deepEqual(errores, []);
    });

    test('el dock: la fase a 94 % en verde con canales iguales, a 2 % en vino con el derecho invertido y +1.00 sin ASW parado', async () => {
        const { pagina, errores } = await abrirVisor();
        const dock = () => pagina.evaluate(() => {
            const marca = document.getElementById('phase-bar');
            return {
                fase: document.getElementById('lbl-fase-val').textContent, marca: marca.style.left, color: marca.style.background,
                asw: document.getElementById('dock-asw-bar').style.width, iacc: document.getElementById('lbl-dock-iacc').textContent
            };
        });
        await tocar(pagina, 'Canales Iguales');
        await esperarQue(async () => {
            const d = await dock();
            return d.fase === '+1.00' && d.marca === '94%' && /verde-fosforo/.test(d.color);
        }, 'la marca a 94 % en verde');
        await tocar(pagina, 'Derecho Invertido');
        await esperarQue(async () => {
            const d = await dock();
            return d.fase === '-1.00' && d.marca === '2%' && /vino-tinto/.test(d.color);
        }, 'la marca a 2 % en vino');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_dock_invertido.png') });
        await pausar(pagina);
        await esperarQue(async () => {
            const d = await dock();
            return d.fase === '+1.00' && parseFloat(d.asw) === 0 && d.iacc === 'IACC: 1.000';
        }, '+1.00 y el ASW vacío en pausa');
        assert.deepEqual(errores, []);
    });

    // Va al final: al terminar, el plato B sigue el set hasta que la sala se apaga.
    test('sala con automix: un set de 20 s empieza su transición a unos 12 s del final; relojes, discos y LED del lounge', async () => {
        const { pagina, errores } = await abrirVisor();
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        const antes = (await telemetria()).crossfader;
        await pagina.evaluate(() => {
            conmutarModoSalaComercial(true);
            setTimelineTracks = ['Set Uno', 'Set Dos'].map((t) => bibliotecaPistas.find((p) => p.titulo === t));
            deckLiveActual = 0;
        });
        await tocar(pagina, 'Set Uno');
        // Las lecturas del plato A mientras suena.
        const platoA = () => pagina.evaluate(() => ({
            reloj: document.getElementById('deck-a-time-remain').textContent,
            giro: document.getElementById('jog-disc-a').style.transform,
            led: document.querySelectorAll('#vu-meter-a .encendido').length
        }));
        // Sin pulsos, la posición llega con el sondeo (cada 500 ms): el reloj cambia a saltos.
        const a0 = await platoA();
        await esperarQue(async () => (await platoA()).reloj !== a0.reloj, 'el reloj del plato A corre', 5000);
        const a1 = await platoA();
        assert.match(a1.reloj, /^-00:1\d\.\d\d$/);
        assert.notEqual(a1.giro, a0.giro, 'el disco gira');
        // El reloj se escribe en cada cuadro; la columna, con los medidores (cada
        // 32 ms) y tras el suavizado del nivel: puede encenderse algo después.
        await esperarQue(async () => (await platoA()).led > 0, 'la columna LED se enciende', 3000);
        let restante = null;
        await esperarQue(async () => {
            const t = await telemetria();
            if (t.crossfader === antes) return false;
            restante = t.duracion - t.tiempo;
            return true;
        }, 'el crossfader se mueve', 25000);
        assert.ok(restante <= 12.2 && restante > 9.5, 'la transición empezó a ' + restante.toFixed(2) + ' s del final');
        await esperarQue(async () => (await telemetria()).crossfader >= 0.99, 'el crossfader llega a B', 10000);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'visor_lounge_transicion.png') });
        await pagina.evaluate(() => conmutarModoSalaComercial(false));
        assert.deepEqual(errores, []);
    });
});
