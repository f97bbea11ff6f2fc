// SPDX-License-Identifier: GPL-2.0
/*
 * Class LEDs on a simulated GPIO chip, for the guest's checks of --led: the
 * kernel's own leds-gpio driver drives them, as it drives a Raspberry Pi's ACT
 * and PWR, so that what a program writes to /sys/class/leds/NAME/brightness is
 * read back as the level of a gpio-sim line.
 *
 * A board file's way, as Debian's simatic-ipc-leds-gpio does it: a GPIO lookup
 * table keyed on the chip's label, and a leds-gpio platform device whose LEDs
 * take the table's lines by index. The chip labelled "blink-sim-leds" must be
 * live before this module loads:
 *   line 0  ACT          active-high
 *   line 1  PWR          active-low: its polarity is the driver's, in the table
 *   line 2  green:status, an LED of another name, that the package's udev
 *           rule must leave to root
 * Removing the module removes the LEDs, under a program that holds them.
 */
#include <linux/gpio/machine.h>
#include <linux/kernel.h>
#include <linux/leds.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#define SIM_LEDS_CHIP "blink-sim-leds"

static struct gpiod_lookup_table sim_leds_table = {
	.dev_id = "leds-gpio",
	.table = {
		GPIO_LOOKUP_IDX(SIM_LEDS_CHIP, 0, NULL, 0, GPIO_ACTIVE_HIGH),
		GPIO_LOOKUP_IDX(SIM_LEDS_CHIP, 1, NULL, 1, GPIO_ACTIVE_LOW),
		GPIO_LOOKUP_IDX(SIM_LEDS_CHIP, 2, NULL, 2, GPIO_ACTIVE_HIGH),
		{}
	},
};

static const struct gpio_led sim_leds[] = {
	{ .name = "ACT" },
	{ .name = "PWR" },
	{ .name = "green:status" },
};

static const struct gpio_led_platform_data sim_leds_data = {
	.num_leds = ARRAY_SIZE(sim_leds),
	.leds = sim_leds,
};

static struct platform_device *sim_leds_device;

static int __init sim_leds_init(void)
{
	gpiod_add_lookup_table(&sim_leds_table);
	sim_leds_device = platform_device_register_resndata(NULL, "leds-gpio", PLATFORM_DEVID_NONE, NULL, 0,
							    &sim_leds_data, sizeof(sim_leds_data));
	if (IS_ERR(sim_leds_device)) {
		gpiod_remove_lookup_table(&sim_leds_table);
		return PTR_ERR(sim_leds_device);
	}
	return 0;
}

static void __exit sim_leds_exit(void)
{
	platform_device_unregister(sim_leds_device);
	gpiod_remove_lookup_table(&sim_leds_table);
}

module_init(sim_leds_init);
module_exit(sim_leds_exit);

MODULE_DESCRIPTION("Class LEDs on a simulated GPIO chip, driven by leds-gpio");
MODULE_LICENSE("GPL");
