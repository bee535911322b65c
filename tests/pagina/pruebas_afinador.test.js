// El cajón del afinador, el sonido de los acordes y el espejo del micrófono en
// Chromium contra el programa de verdad: las lecturas llegan como las escribe el
// back end en su llamada de guion, y las órdenes salen por el puente de la página
// (sin canal IPC, un POST a "/api/comando" que el programa atiende).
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
const prueba = prepararPruebaPrograma();
const { falta: FALTA, capturas: CAPTURAS } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// La lectura monofónica con las claves y el orden del back end.
function lectura({ hz = 440.0, meta = 440.0, anglo = 'A4', latina = 'La4', cents = 0.0, b = 0.0001,
    bloqueado = false, armonicos = null } = {}) {
    const arm = armonicos || Array.from({ length: 16 }, (_, i) => 1 / (i + 1));
    return '{"frecuencia_medida_hz":' + hz + ',"frecuencia_objetivo_hz":' + meta + ',"nota_anglo":"' + anglo +
        '","nota_latina":"' + latina + '","octava":4,"desviacion_cents":' + cents + ',"claridad_nsdf":0.97' +
        ',"inarmonicidad_b":' + b + ',"fase_estroboscopica_rad":0.5,"armonicos_16":[' + arm.join(',') +
        '],"afinado_bloqueado":' + bloqueado + ',"temperamento_nombre":"12-TET (Temperamento Igual)"}';
}

function seisCuerdas(filas) {
    return '[' + filas.map(([n, dev, energia]) =>
        '{"numero_cuerda":' + n + ',"frecuencia_esperada_hz":110.0,"desviacion_cents":' + dev + ',"energia":' + energia + '}').join(',') + ']';
}

// La llamada tal como la arma el latido del back end.
function empuje(lect, poli, a4Track = '440.0', a4Ref = '440.0') {
    return 'if(window.__actualizarAfinador60Fps)window.__actualizarAfinador60Fps(' + lect + ',' + poli + ',' +
        a4Track + ',' + a4Ref + ');';
}

// Con `conIpc` la página tiene un canal IPC de prueba que guarda cada mensaje en
// window.__mensajesIpc (como el de la ventana, sin back end detrás).
async function abrirPagina({ movil = false, conIpc = false } = {}) {
    const acordes = [];
    const abierta = await prueba.abrirPagina({ movil, escala: 2, antes: async (contexto, pagina) => {
        if (conIpc) {
            await contexto.addInitScript(() => {
                window.__mensajesIpc = [];
                window.ipc = { postMessage: (m) => window.__mensajesIpc.push(JSON.parse(m)) };
            });
        }
        pagina.on('request', (r) => {
            if (r.method() === 'GET' && r.url().includes('/api/sonar_acorde?')) acordes.push(new URL(r.url()).search);
        });
    } });
    await abierta.pagina.evaluate(() => conmutarVista('lyrics'));
    return { ...abierta, acordes };
}

const texto = (pagina, id) => pagina.textContent('#' + id);
const colorDe = (pagina, id) => pagina.$eval('#' + id, (e) => getComputedStyle(e).color);
const orden = (ordenes, nombre) => ordenes.filter((o) => o[nombre] === true);

describe('el cajón del afinador', { skip: FALTA || false }, () => {
    test('abrir y cerrar encienden y apagan el micrófono; un solo cajón abierto; Escape cierra', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        assert.equal(await pagina.isVisible('#musico-panel-afinador'), false);
        await pagina.evaluate(() => alternarPanelMusico('afinador'));
        assert.equal(await pagina.isVisible('#musico-panel-afinador'), true);
        await esperarQue(() => orden(ordenes, 'conmutar_afinador').length === 1, 'la orden de encendido');
        assert.equal(orden(ordenes, 'conmutar_afinador')[0].activo, true);
        // Armado una sola vez: seis cuerdas de la 6ª a la 1ª y 16 barras.
        await pagina.evaluate(() => inicializarPanelAfinadorUI());
        assert.deepEqual(await pagina.$$eval('#contenedor-cuerdas-polifonicas > div', (c) => c.map((e) => e.id)),
            ['celda-cuerda-6', 'celda-cuerda-5', 'celda-cuerda-4', 'celda-cuerda-3', 'celda-cuerda-2', 'celda-cuerda-1']);
        assert.equal(await pagina.locator('#barras-16-armonicos > div').count(), 16);
        // La escala guía sale de la tonalidad de la pista activa: C Mayor sin análisis, o la que el
        // enriquecedor del programa ya haya medido en la pista de prueba.
        assert.match(await texto(pagina, 'lbl-ubicacion-trastes'), /^Escala: [A-G][#b]? (Mayor|Menor) • Esperando nota\.\.\.$/);

        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#musico-panel-afinador'), false);
        await esperarQue(() => orden(ordenes, 'conmutar_afinador').length === 2, 'la orden de apagado');
        assert.equal(orden(ordenes, 'conmutar_afinador')[1].activo, false);
        // Cerrar sin el afinador abierto no apaga nada más.
        await pagina.evaluate(() => cerrarPanelesMusico());
        await comun.dormir(300);
        assert.equal(orden(ordenes, 'conmutar_afinador').length, 2);
        assert.deepEqual(errores, []);
    });

    test('las lecturas del back end: colores, insignia, La4 del disco, cuerdas, armónicos y mástil', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        // Con el cajón cerrado la lectura no toca el cajón.
        await pagina.evaluate(empuje(lectura({ cents: 7.0 }), 'null', '432.0', '440.0'));
        assert.equal(await texto(pagina, 'lbl-desviacion-cents'), '0.0 cents');
        await pagina.evaluate(() => alternarPanelMusico('afinador'));

        const casos = [
            { cents: 2.5, color: 'rgb(0, 230, 118)', insignia: 'AFINADO' },
            { cents: 2.6, color: 'rgb(255, 179, 0)', insignia: 'AFINADO' },
            { cents: 6.0, color: 'rgb(255, 179, 0)', insignia: 'SOSTENIDO (ALTO)' },
            { cents: -12.1, color: 'rgb(255, 26, 83)', insignia: 'BEMOL (BAJO)' },
            { cents: -0.5, bloqueado: true, color: 'rgb(0, 230, 118)', insignia: 'PERFECTO (0.0c)' }
        ];
        for (const c of casos) {
            await pagina.evaluate(empuje(lectura({ cents: c.cents, bloqueado: !!c.bloqueado }), 'null'));
            const signo = c.cents >= 0 ? '+' : '';
            assert.equal(await texto(pagina, 'lbl-desviacion-cents'), signo + c.cents.toFixed(1) + ' cents');
            assert.equal(await colorDe(pagina, 'lbl-desviacion-cents'), c.color, 'color a ' + c.cents);
            assert.equal(await texto(pagina, 'badge-lock-afinador'), c.insignia, 'insignia a ' + c.cents);
        }
        assert.equal(await texto(pagina, 'lbl-gran-nota-anglo'), 'A4');
        assert.equal(await texto(pagina, 'lbl-gran-nota-latina'), 'La4');
        assert.equal(await texto(pagina, 'lbl-frecuencia-hz'), 'Frec: 440.0 Hz • Meta: 440.0 Hz');
        assert.equal(await pagina.$eval('#barra-harm-1', (e) => e.style.height), '100%');
        assert.equal(await pagina.$eval('#barra-harm-16', (e) => e.style.height), '6%');
        assert.equal(await texto(pagina, 'val-inarmonicidad-b'), 'B = 0.00010');
        assert.match(await texto(pagina, 'desc-inarmonicidad-pedagogica'), /^Serie Armónica Pura: Cuerda flexible/);
        await pagina.evaluate(empuje(lectura({ b: 0.0009 }), 'null'));
        assert.match(await texto(pagina, 'desc-inarmonicidad-pedagogica'), /^Cuerda Rígida \/ Desgaste: /);
        assert.equal(await pagina.$eval('#barra-inarmonicidad-b', (e) => e.style.width), '95%');

        // 19 Hz no es una lectura.
        await pagina.evaluate(empuje(lectura({ hz: 19.0 }), 'null'));
        assert.equal(await texto(pagina, 'badge-lock-afinador'), 'ESCUCHANDO...');

        // La4 del disco: 432 a 440 de referencia; empatar manda 432; 380 se ignora.
        await pagina.evaluate(empuje('null', 'null', '432.0', '440.0'));
        assert.equal(await texto(pagina, 'txt-a4-track'), 'A4 = 432.0 Hz (-31.8 cents)');
        await pagina.evaluate(empuje('null', 'null', '380.0', '440.0'));
        assert.equal(await texto(pagina, 'txt-a4-track'), 'A4 = 432.0 Hz (-31.8 cents)');
        await pagina.click('#btn-empatar-a4');
        await esperarQue(() => orden(ordenes, 'calibrar_a4').length === 1, 'la orden de calibrar');
        assert.equal(orden(ordenes, 'calibrar_a4')[0].a4_hz, 432);
        assert.equal(await texto(pagina, 'lbl-a4-afinador-ref'), 'Ref: 432.0 Hz');
        // Una referencia 0 no cuenta.
        await pagina.evaluate(empuje('null', 'null', '440.0', '0.0'));
        assert.equal(await texto(pagina, 'lbl-a4-afinador-ref'), 'Ref: 432.0 Hz');

        // Seis cuerdas: con energía, sin ella (≤ 0.08) y un arreglo que no es de seis.
        await pagina.evaluate(empuje('null', seisCuerdas([[6, 2.4, 0.5], [5, -20.0, 0.9], [4, 7.0, 0.5],
            [3, 1.0, 0.08], [2, 0.0, 0.05], [1, 60.0, 2.0]])));
        assert.deepEqual(await pagina.$$eval('[id^="cents-cuerda-"]', (c) => c.map((e) => e.textContent)),
            ['+2c', '-20c', '+7c', '--', '--', '+60c']);
        assert.equal(await pagina.$eval('#vumetro-cuerda-5', (e) => e.style.height), '20%');
        assert.equal(await pagina.$eval('#vumetro-cuerda-1', (e) => e.style.height), '50%');
        await pagina.evaluate(empuje('null', seisCuerdas([[6, -9.0, 0.5], [5, -9.0, 0.5]])));
        assert.equal(await texto(pagina, 'cents-cuerda-6'), '+2c');

        // C#3 en La menor con la pentatónica menor: 6ª cuerda, traste 9, cromática.
        await pagina.evaluate(() => { tonalidadPistaActual = 'A minor'; });
        await pagina.evaluate(empuje(lectura({ hz: 138.6, meta: 138.6, anglo: 'C#3', latina: 'Do#3' }), 'null'));
        assert.equal(await texto(pagina, 'lbl-ubicacion-trastes'), '6ªC T9 (C#) • ⚠ CROMÁTICA');
        await pagina.evaluate(empuje(lectura({ hz: 110.0, meta: 110.0, anglo: 'A2', latina: 'La2' }), 'null'));
        assert.equal(await texto(pagina, 'lbl-ubicacion-trastes'), '6ªC T5 (A) • ★ TÓNICA');
        await pagina.selectOption('#sel-mastil-escala-tipo', 'diatonica');
        assert.equal(await texto(pagina, 'lbl-ubicacion-trastes'), '6ªC T5 (A) • ★ TÓNICA');

        // Temperamento: la orden con el índice y el aviso.
        await pagina.selectOption('#sel-afinador-temperamento', '3');
        await esperarQue(() => orden(ordenes, 'cambiar_temperamento').length === 1, 'la orden del temperamento');
        assert.equal(orden(ordenes, 'cambiar_temperamento')[0].temperamento_id, 3);
        assert.equal(await texto(pagina, 'ridazer-toast'), 'Temperamento: Mesotónico 1/4 (Quirvano)');
        await pagina.evaluate(() => cambiarTemperamentoAfinadorUi('9'));
        assert.equal(await texto(pagina, 'ridazer-toast'), 'Temperamento: 12-TET');

        // Estado del micrófono: el nombre del dispositivo, y sin él el aviso de siempre.
        await pagina.evaluate('if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(true, "Micrófono <b>USB</b>");');
        assert.equal(await texto(pagina, 'lbl-status-mic-afinador'), ' Micrófono <b>USB</b>');
        await pagina.evaluate('if(window.__notificarEstadoMicAfinador)window.__notificarEstadoMicAfinador(false, "Inactivo");');
        assert.equal(await texto(pagina, 'lbl-status-mic-afinador'), '⚠ Sin micrófono conectado (Modo Tono de Disco)');

        await pagina.evaluate(empuje(lectura({ cents: 1.2 }), seisCuerdas([[6, 2.0, 0.5], [5, -4.0, 0.5], [4, 0.5, 0.5],
            [3, 9.0, 0.5], [2, -14.0, 0.5], [1, 1.0, 0.5]]), '432.0', '440.0'));
        await comun.dormir(400);   // las barras terminan su transición
        await pagina.screenshot({ path: path.join(CAPTURAS, 'afinador_escritorio.png') });
        assert.deepEqual(errores, []);
    });

    test('en el teléfono el cajón cabe y se lee', async () => {
        const { pagina, errores } = await abrirPagina({ movil: true });
        await pagina.evaluate(() => alternarPanelMusico('afinador'));
        await pagina.evaluate(empuje(lectura({ cents: -3.4 }), seisCuerdas([[6, 2.0, 0.5], [5, -4.0, 0.5], [4, 0.5, 0.5],
            [3, 9.0, 0.5], [2, -14.0, 0.5], [1, 1.0, 0.5]]), '432.0', '440.0'));
        assert.equal(await texto(pagina, 'lbl-desviacion-cents'), '-3.4 cents');
        const ancho = await pagina.$eval('#musico-panel-afinador', (e) => e.getBoundingClientRect().width);
        assert.ok(ancho <= 390, 'el cajón no se sale de la pantalla: ' + ancho);
        await comun.dormir(400);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'afinador_telefono.png') });
        assert.deepEqual(errores, []);
    });
});

describe('el sonido de los acordes y el espejo del micrófono', { skip: FALTA || false }, () => {
    test('en el teléfono (sin IPC) un acorde va a "/api/sonar_acorde" y el programa lo locuta', async () => {
        const { pagina, errores, acordes } = await abrirPagina({ movil: true });
        await pagina.evaluate(() => { cambiarArticulacionMusico('2'); cambiarCuerpoAcusticoMusico('1'); rasguearAcordeAudio('Am7'); });
        await esperarQue(() => acordes.length === 1, 'la petición del acorde');
        assert.equal(acordes[0], '?acorde=Am7&art=2&cuerpo=1');
        await esperarQue(async () => (await prueba.programa.telemetria()).locucion_activa === true, 'la locución del acorde');
        assert.deepEqual(errores, []);
    });

    test('en la ventana el acorde va por el canal IPC con su rasgueo, articulación y cuerpo', async () => {
        const { pagina, errores, acordes } = await abrirPagina({ conIpc: true });
        await pagina.evaluate(() => rasguearAcordeAudio('D/F#'));
        const m = await pagina.evaluate(() => window.__mensajesIpc.filter((x) => x.accion === 'sonar_acorde_karplus'));
        assert.deepEqual(m, [{ accion: 'sonar_acorde_karplus', acorde: 'D/F#', rasgueo_ms: 22, modo_articulacion: 0, perfil_cuerpo: 0 }]);
        assert.deepEqual(acordes, []);
        assert.deepEqual(errores, []);
    });

    test('el espejo apagado cierra el micrófono si el cajón del afinador está cerrado; con el cajón abierto lo gobierna el cajón', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        const mic = () => orden(ordenes, 'conmutar_afinador').map((o) => o.activo);
        // La casilla del modo espejo, como la cambia un clic (el cajón abierto la tapa).
        const espejo = (marcada) => pagina.$eval('#chk-espejo-mic', (e, v) => {
            e.checked = v;
            e.dispatchEvent(new Event('change', { bubbles: true }));
        }, marcada);
        // Cajón cerrado: el espejo abre y cierra el micrófono.
        await espejo(true);
        await esperarQue(() => mic().length === 1, 'el micrófono del espejo');
        await espejo(false);
        await esperarQue(() => mic().length === 2, 'el cierre del micrófono');
        assert.deepEqual(mic(), [true, false]);
        // Con el cajón abierto el espejo no manda nada; al cerrar el cajón con el
        // espejo encendido el micrófono sigue abierto para el espejo.
        await pagina.evaluate(() => alternarPanelMusico('afinador'));
        await esperarQue(() => mic().length === 3, 'el micrófono del cajón');
        await espejo(true);
        await pagina.evaluate(() => cerrarPanelesMusico());
        await comun.dormir(300);
        assert.deepEqual(mic(), [true, false, true]);
        await espejo(false);
        await esperarQue(() => mic().length === 4, 'el cierre del micrófono del espejo');
        assert.deepEqual(mic(), [true, false, true, false]);
        assert.deepEqual(errores, []);
    });

    test('el espejo enciende el micrófono y contesta una vez por cada 1.650 ms con el primer acorde que tiene la nota', async () => {
        const { pagina, errores, ordenes, acordes } = await abrirPagina();
        // Los acordes de la canción se ponen antes de cada lectura: la vista de letras
        // los rehace cuando termina de cargar.
        const acordesCancion = "acordesPistaActual = [{ t: 0, c: 'Em' }, { t: 2, c: 'Am' }, { t: 4, c: 'F' }];";
        const conAcordes = (guion) => acordesCancion + guion;
        await pagina.evaluate(() => conmutarEspejoMicMusico(true));
        await esperarQue(() => orden(ordenes, 'conmutar_afinador').length === 1, 'el micrófono del espejo');
        // Dos lecturas de Do a un segundo: una sola respuesta (Am, el primero con Do).
        await pagina.evaluate(conAcordes(empuje(lectura({ hz: 261.6, meta: 261.6, anglo: 'C4', latina: 'Do4' }), 'null')));
        await comun.dormir(1000);
        await pagina.evaluate(conAcordes(empuje(lectura({ hz: 261.6, meta: 261.6, anglo: 'C4', latina: 'Do4' }), 'null')));
        await comun.dormir(300);
        assert.deepEqual(acordes, ['?acorde=Am&art=0&cuerpo=0']);
        // Pasada la pausa contesta otra vez; una nota que no está en ninguno no contesta.
        await comun.dormir(500);
        await pagina.evaluate(conAcordes(empuje(lectura({ hz: 185.0, meta: 185.0, anglo: 'F#3', latina: 'Fa#3' }), 'null')));
        await pagina.evaluate(conAcordes(empuje(lectura({ hz: 329.6, meta: 329.6, anglo: 'E4', latina: 'Mi4' }), 'null')));
        await esperarQue(() => acordes.length === 2, 'la segunda respuesta');
        assert.equal(acordes[1], '?acorde=Em&art=0&cuerpo=0');
        assert.deepEqual(errores, []);
    });
});
