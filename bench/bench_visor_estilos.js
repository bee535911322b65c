// Banco del visor: el coste por cuadro de cada estilo (media y percentil 99, en
// ms) a 1280 × 880 en Chromium sin pantalla, contra el programa de verdad que
// toca un tono estéreo hecho con ffmpeg, con pulsos a 60 por segundo hechos de
// su telemetría. Informa las cifras y las deja escritas; no falla por lentitud,
// sí si un estilo no dibuja cuadros o la página da errores.
//
//   RIDAZER_BINARIO            el ejecutable (por omisión build/ridazer)
//   RIDAZER_FFMPEG             la orden ffmpeg (por omisión la del PATH)
//   RIDAZER_VISOR_RENDIMIENTO  archivo de las cifras (por omisión visor_rendimiento.txt junto al ejecutable)
//   RIDAZER_BANCO_SEGUNDOS     segundos medidos por estilo (2 por omisión)
'use strict';
const fs = require('fs');
const path = require('path');

const PRUEBAS = path.resolve(__dirname, '..', 'tests', 'pagina');
const comun = require(path.join(PRUEBAS, 'navegador_prueba'));
const { ProgramaReal, requisitosPruebaPrograma, crearConFfmpeg } = require(path.join(PRUEBAS, 'programa_real'));

const SEGUNDOS = Math.max(1, Number(process.env.RIDAZER_BANCO_SEGUNDOS) || 2);
const PLAZO_MS = 30000;
// El tono de las pruebas del visor (canales distintos, con agudos), 48 kHz.
const TONO = { titulo: 'Tono Estéreo', canales: '0.7*sin(2*PI*220*t)+0.2*sin(2*PI*3000*t)|0.5*sin(2*PI*330*t)+0.2*sin(2*PI*5000*t)' };

function crearTono(carpeta, ffmpeg) {
    crearConFfmpeg(ffmpeg, ['-f', 'lavfi', '-i', 'aevalsrc=' + TONO.canales + ':s=48000:d=30', '-c:a', 'flac',
        '-metadata', 'title=' + TONO.titulo, '-metadata', 'artist=Banco del Visor', '-metadata', 'album=Tonos',
        '-metadata', 'track=1'], path.join(carpeta, 'Banco del Visor', 'Tonos', '1.flac'));
}

async function medir(programa, navegador) {
    const contexto = await navegador.newContext(comun.opcionesContexto(false));
    await contexto.route((u) => !u.href.startsWith(programa.url), (r) => r.abort());
    const pagina = await contexto.newPage();
    const errores = [];
    comun.vigilarErrores(pagina, errores);
    await pagina.goto(programa.url);
    await pagina.waitForFunction(() => Array.isArray(bibliotecaPistas) && bibliotecaPistas.length >= 1, null, { timeout: PLAZO_MS });
    await pagina.evaluate(() => conmutarVista('espectral'));
    const id = await pagina.evaluate((t) => {
        const i = bibliotecaPistas.findIndex((x) => x.titulo === t);
        seleccionarPista(i);
        const p = bibliotecaPistas[i];
        return p.db_id !== undefined ? p.db_id : p.id;
    }, TONO.titulo);
    const t = await comun.esperarQue(async () => {
        const tel = await programa.telemetria();
        return tel.reproduciendo && tel.pista_id === id && tel.pico_l > 0.3 ? tel : null;
    }, 'el tono suena', PLAZO_MS);
    await pagina.evaluate((tel) => {
        const bandas = barkATercios(tel.espectro, new Float32Array(31));
        const onda = Float32Array.from(tel.onda);
        window.__relojPulsos = setInterval(() => window.__pulsoTelemetriaNativa60Fps(tel.pico_l, tel.pico_r, tel.tiempo,
            tel.duracion, true, false, bandas, onda, tel.graves, tel.medios, tel.agudos, tel.correlacion_fase,
            tel.iacc, tel.asw), 1000 / 60);
    }, t);
    // Los estilos, los del selector del visor de la página.
    const estilos = await pagina.evaluate(() => [...document.querySelectorAll('#select-preset-visual option')].map((o) => o.value));
    const filas = [];
    for (const estilo of estilos) {
        await pagina.evaluate((e) => cambiarModoVisual(e), estilo);
        await comun.dormir(300);   // el estilo nuevo se asienta (lienzos, gradientes)
        const desde = await pagina.evaluate(() => indiceCosteVisualizador);
        await comun.dormir(SEGUNDOS * 1000);
        const m = await pagina.evaluate((i0) => {
            const n = (indiceCosteVisualizador - i0 + 256) & 255;
            const v = [];
            for (let k = 0; k < n; k++) v.push(costeCuadrosVisualizador[(i0 + k) & 255]);
            v.sort((a, b) => a - b);
            const media = v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
            return { media, p99: v[Math.min(v.length - 1, Math.floor(0.99 * v.length))] || 0, n: v.length };
        }, desde);
        filas.push({ estilo, ...m });
    }
    await pagina.evaluate(() => clearInterval(window.__relojPulsos));
    await programa.comando({ pause: true });
    await contexto.close();
    return { filas, errores };
}

async function principal() {
    const req = requisitosPruebaPrograma(comun.CHROMIUM);
    if (req.falta) {
        console.error('❌ [Banco Visor] ' + req.falta);
        return 1;
    }
    const destino = process.env.RIDAZER_VISOR_RENDIMIENTO || path.join(path.dirname(req.binario), 'visor_rendimiento.txt');
    const programa = new ProgramaReal(req.binario);
    let navegador = null;
    let resultado;
    try {
        crearTono(programa.musica, req.ffmpeg);
        await programa.iniciar();
        navegador = await comun.lanzarNavegador();
        resultado = await medir(programa, navegador);
    } finally {
        if (navegador) await navegador.close();
        const codigo = await programa.detener();
        if (codigo === 0) programa.limpiar();
    }
    const lineas = ['# Coste del bucle del visor por cuadro (ms) a 1280 × 880, pulsos a 60/s con la telemetría del programa',
        '# estilo media p99 cuadros'];
    for (const f of resultado.filas) lineas.push(f.estilo + ' ' + f.media.toFixed(2) + ' ' + f.p99.toFixed(2) + ' ' + f.n);
    fs.mkdirSync(path.dirname(destino), { recursive: true });
    fs.writeFileSync(destino, lineas.join('\n') + '\n');
    console.log('📊 [Banco Visor] Coste por cuadro de cada estilo (' + SEGUNDOS + ' s por estilo), en ' + destino);
    console.log(lineas.join('\n'));
    const sinCuadros = resultado.filas.filter((f) => f.n <= 30 * SEGUNDOS / 2).map((f) => f.estilo);
    if (sinCuadros.length > 0) console.error('❌ [Banco Visor] Estilos sin cuadros contados: ' + sinCuadros.join(', '));
    if (resultado.errores.length > 0) console.error('❌ [Banco Visor] Errores de la página:\n' + resultado.errores.join('\n'));
    return sinCuadros.length > 0 || resultado.errores.length > 0 ? 1 : 0;
}

principal().then((c) => process.exit(c), (e) => {
    console.error('❌ [Banco Visor] ' + (e && e.stack || e));
    process.exit(1);
});
